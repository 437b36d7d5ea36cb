# The story's sheets: a participant's information, join a character, the memory editor.
set(ROLEPLAY_SHEET_SOURCES
  sheets/RoleplayJoinCharacterView.h sheets/RoleplayJoinCharacterView.cpp
  sheets/RoleplayMemoryView.h sheets/RoleplayMemoryView.cpp
  sheets/RoleplayParticipantInfo.h sheets/RoleplayParticipantInfo.cpp
  store/RoleplaySessionUpdate.h store/RoleplaySessionUpdate.cpp
)
set(ROLEPLAY_SHEET_QML_FILES
  sheets/qml/RoleplayJoinCharacterSheet.qml
  sheets/qml/RoleplayMemorySheet.qml
  sheets/qml/RoleplayParticipantSheet.qml
)
