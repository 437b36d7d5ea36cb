# Support functions of the media-generation tools: conversation lookup, message order, file reads.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.h ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.cpp)
list(APPEND AGENT_LINKS Qt6::Concurrent QCoro6::Core)
