# One agent turn: the runner's loop, the tool-call gate and the turn's system prompt.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AgentRunner.h)
