# Conversation compaction: the older part of a long conversation summarised by its own model.
list(APPEND AGENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConversationCompactor.h ${CMAKE_CURRENT_LIST_DIR}/ConversationCompactor.cpp)
