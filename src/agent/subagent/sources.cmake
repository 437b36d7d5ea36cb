# The "task" tool: a read-only sub-agent loop over the project's reading tools.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SubagentTool.h ${CMAKE_CURRENT_LIST_DIR}/SubagentTool.cpp)
