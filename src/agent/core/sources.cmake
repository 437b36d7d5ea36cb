# Tool protocol, permission rules and broker, and the helpers the whole area shares.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UnicodeClasses.h ${CMAKE_CURRENT_LIST_DIR}/UnicodeClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentToolError.h
  ${CMAKE_CURRENT_LIST_DIR}/AgentTool.h
  ${CMAKE_CURRENT_LIST_DIR}/AgentTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IcuRegex.h
  ${CMAKE_CURRENT_LIST_DIR}/IcuRegex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionRules.h
  ${CMAKE_CURRENT_LIST_DIR}/PermissionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionCenter.h
  ${CMAKE_CURRENT_LIST_DIR}/PermissionCenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelStep.h ${CMAKE_CURRENT_LIST_DIR}/ModelStep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTruncation.h ${CMAKE_CURRENT_LIST_DIR}/ResultTruncation.cpp)
list(APPEND AGENT_LINKS PkgConfig::ICU)
