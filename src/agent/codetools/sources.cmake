# Agent code tools: project confinement, file tools, text diff and the file-change journal.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ToolFailure.h ${CMAKE_CURRENT_LIST_DIR}/ToolFailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolArguments.h ${CMAKE_CURRENT_LIST_DIR}/ToolArguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathConfinement.h ${CMAKE_CURRENT_LIST_DIR}/PathConfinement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileText.h ${CMAKE_CURRENT_LIST_DIR}/FileText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadAndList.h ${CMAKE_CURRENT_LIST_DIR}/ReadAndList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileWalk.h ${CMAKE_CURRENT_LIST_DIR}/FileWalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Search.h ${CMAKE_CURRENT_LIST_DIR}/Search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextDiff.h ${CMAKE_CURRENT_LIST_DIR}/TextDiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileChangeStore.h ${CMAKE_CURRENT_LIST_DIR}/FileChangeStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteAndEdit.h ${CMAKE_CURRENT_LIST_DIR}/WriteAndEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeToolRuns.h ${CMAKE_CURRENT_LIST_DIR}/CodeToolRuns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileTools.h ${CMAKE_CURRENT_LIST_DIR}/FileTools.cpp
)
list(APPEND AGENT_LINKS PkgConfig::ICU Qt6::Concurrent QCoro6::Core halvern_platform)
