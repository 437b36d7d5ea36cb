# What the agent uses of media generation: the service's model key.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.h
  ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.cpp)
