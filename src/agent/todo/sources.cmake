# The to-do tool: the model's visible task list, kept in the arguments of its latest call.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TodoWriteTool.h ${CMAKE_CURRENT_LIST_DIR}/TodoWriteTool.cpp)
