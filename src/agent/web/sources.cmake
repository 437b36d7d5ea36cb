# The web-fetch tool: checked name resolution, address-pinned requests, body limits and HTML to text.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HtmlToText.h ${CMAKE_CURRENT_LIST_DIR}/HtmlToText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebAddressPolicy.h ${CMAKE_CURRENT_LIST_DIR}/WebAddressPolicy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebFetchTool.h ${CMAKE_CURRENT_LIST_DIR}/WebFetchTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebHostRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebFetchBody.cpp)
list(APPEND AGENT_LINKS PkgConfig::ICU Qt6::Concurrent Qt6::Network QCoro6::Core QCoro6::Network halvern_platform)
