# The story screen (QML module Halvern.Roleplay): the frame, message list and input bar over
# one running story, its toasts, and the sidebar's story list.
set(ROLEPLAY_CHAT_SOURCES
  chat/RoleplayChatView.h chat/RoleplayChatView.cpp chat/RoleplayChatInput.cpp
  chat/RoleplayChatValues.cpp chat/RoleplayChatSheets.cpp
  chat/RoleplayMessageListModel.h chat/RoleplayMessageListModel.cpp
  chat/RoleplayScrollFollow.h
  chat/RoleplayStoryToasts.h chat/RoleplayStoryToasts.cpp
  stories/RoleplayStoryGroups.h stories/RoleplayStoryGroups.cpp
  stories/RoleplayStoryListModel.h stories/RoleplayStoryListModel.cpp
)
set(ROLEPLAY_CHAT_QML_FILES
  chat/qml/RoleplayChatScreen.qml
  chat/qml/RoleplayInputBar.qml
  chat/qml/RoleplayMessageList.qml
  chat/qml/RoleplayNewCharacterToast.qml
  chat/qml/RoleplayPresenceToast.qml
  chat/qml/RoleplayStoryActions.qml
  chat/qml/RoleplayStoryRow.qml
  chat/qml/RoleplayStorySheet.qml
  chat/qml/RoleplayStoryToastStack.qml
  chat/qml/RoleplaySymbolButton.qml
)
