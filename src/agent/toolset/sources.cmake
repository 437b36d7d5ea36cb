# The code-tool set a turn receives: the file tools followed by the shell tool.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CodeToolSet.h ${CMAKE_CURRENT_LIST_DIR}/CodeToolSet.cpp)
