# One agent turn: the runner's loop, the tool-call gate and the turn's system prompt.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AgentRunner.h ${CMAKE_CURRENT_LIST_DIR}/AgentRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GateDecision.h ${CMAKE_CURRENT_LIST_DIR}/GateDecision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolCallGate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolCallGroups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolResultTexts.h ${CMAKE_CURRENT_LIST_DIR}/ToolResultTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TurnSystemPrompt.cpp)
