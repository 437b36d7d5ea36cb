list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ShellClassification.h
  ${CMAKE_CURRENT_LIST_DIR}/ShellClassification.cpp)
