# The character editor: its state, the avatar and reference pictures and the generated avatar.
set(ROLEPLAY_EDITOR_SOURCES
  editor/RoleplayCharacterEditor.h editor/RoleplayCharacterEditor.cpp
  editor/RoleplayCharacterEditorPictures.cpp editor/RoleplayCharacterEditorAvatar.cpp
  editor/RoleplayCharacterEditors.h editor/RoleplayCharacterEditors.cpp
)
set(ROLEPLAY_EDITOR_QML_FILES
  editor/qml/RoleplayCharacterEditorForm.qml
  editor/qml/RoleplayCharacterEditorSheet.qml
  editor/qml/RoleplayEditorActionTile.qml
  editor/qml/RoleplayEditorAddTile.qml
  editor/qml/RoleplayEditorAvatarSection.qml
  editor/qml/RoleplayEditorReferenceStrip.qml
  editor/qml/RoleplayEditorTextSection.qml
  editor/qml/RoleplayEditorBadge.qml
)
