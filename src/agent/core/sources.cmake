# Tool protocol, permission modes, rules and broker, and the helpers the whole area shares.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AgentToolError.h
  ${CMAKE_CURRENT_LIST_DIR}/IcuRegex.h
  ${CMAKE_CURRENT_LIST_DIR}/IcuRegex.cpp)
list(APPEND AGENT_LINKS PkgConfig::ICU)
