# What the agent uses of media generation: the service's model key, the media tools' support
# functions (conversation lookup, message order, file reads) and the model-list tool.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.h ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.h ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListMediaModelsTool.h ${CMAKE_CURRENT_LIST_DIR}/ListMediaModelsTool.cpp)
list(APPEND AGENT_LINKS Qt6::Concurrent QCoro6::Core)
