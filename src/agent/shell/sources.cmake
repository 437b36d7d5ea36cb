# The shell tool: login-shell PATH probe, process-group children, bounded output collection.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ShellSleep.h ${CMAKE_CURRENT_LIST_DIR}/ShellSleep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserShell.h ${CMAKE_CURRENT_LIST_DIR}/UserShell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputPipe.h ${CMAKE_CURRENT_LIST_DIR}/OutputPipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallKeeper.h ${CMAKE_CURRENT_LIST_DIR}/CallKeeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessGroupChild.h ${CMAKE_CURRENT_LIST_DIR}/ProcessGroupChild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputCollector.h ${CMAKE_CURRENT_LIST_DIR}/OutputCollector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellOutput.h ${CMAKE_CURRENT_LIST_DIR}/ShellOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginShellPath.h ${CMAKE_CURRENT_LIST_DIR}/LoginShellPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellCommand.h ${CMAKE_CURRENT_LIST_DIR}/ShellCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellTool.h ${CMAKE_CURRENT_LIST_DIR}/ShellTool.cpp)
list(APPEND AGENT_LINKS Qt6::Concurrent QCoro6::Core halvern_platform)
