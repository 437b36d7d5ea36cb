# Placeholder so the agent library is never empty; real sources are appended by sub-folders.
list(APPEND AGENT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentArea.cpp)
