# What the agent uses of media generation: the service's model key and the media tools' support
# functions (conversation lookup, message order, file reads). The media tools themselves live in
# the media area, which hands them to the tool set at start-up.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.h ${CMAKE_CURRENT_LIST_DIR}/ServiceModelKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.h ${CMAKE_CURRENT_LIST_DIR}/MediaToolSupport.cpp)
list(APPEND AGENT_LINKS Qt6::Concurrent QCoro6::Core)
