# The story screen (QML module Halvern.Roleplay): the frame, message list and input bar over
# one running story, its toasts, and the sidebar's story list.
set(ROLEPLAY_CHAT_SOURCES
  chat/RoleplayChatView.h chat/RoleplayChatView.cpp chat/RoleplayChatInput.cpp
  chat/RoleplayMessageListModel.h chat/RoleplayMessageListModel.cpp
  chat/RoleplayScrollFollow.h
  chat/RoleplayStoryToasts.h chat/RoleplayStoryToasts.cpp
  stories/RoleplayStoryGroups.h stories/RoleplayStoryGroups.cpp
  stories/RoleplayStoryListModel.h stories/RoleplayStoryListModel.cpp
)
set(ROLEPLAY_CHAT_QML_FILES
)
