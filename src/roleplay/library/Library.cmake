# The character library screens: the list with its sections, search and sort, the character
# page, the roles export and the card import sheet.
set(ROLEPLAY_LIBRARY_SOURCES
  library/RoleplayCardFiles.h library/RoleplayCardFiles.cpp
  library/RoleplayCharacterDetailView.h library/RoleplayCharacterDetailView.cpp
  library/RoleplayImportView.h library/RoleplayImportView.cpp
  library/RoleplayJSONDocument.h library/RoleplayJSONDocument.cpp
  library/RoleplayLibraryEditors.h library/RoleplayLibraryEditors.cpp
  library/RoleplayLibraryFacts.h library/RoleplayLibraryFacts.cpp
  library/RoleplayLibraryTasks.h library/RoleplayLibraryTasks.cpp
  library/RoleplayLibraryView.h library/RoleplayLibraryView.cpp
)
set(ROLEPLAY_LIBRARY_QML_FILES
  library/qml/RoleplayCharacterDetailPage.qml
  library/qml/RoleplayDetailCaption.qml
  library/qml/RoleplayImportRow.qml
  library/qml/RoleplayImportSheet.qml
  library/qml/RoleplayLibraryBadge.qml
  library/qml/RoleplayLibraryDeleteDialog.qml
  library/qml/RoleplayLibraryRow.qml
  library/qml/RoleplayLibraryScreen.qml
  library/qml/RoleplayUnavailableContent.qml
)
