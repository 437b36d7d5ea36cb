# The library and detail screens with the prompt hand-off and the studio's generation state.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LibraryModel.h ${CMAKE_CURRENT_LIST_DIR}/LibraryModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaAspect.h ${CMAKE_CURRENT_LIST_DIR}/MediaAspect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaDates.h ${CMAKE_CURRENT_LIST_DIR}/MediaDates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaDetailModel.h ${CMAKE_CURRENT_LIST_DIR}/MediaDetailModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaStore.h ${CMAKE_CURRENT_LIST_DIR}/MediaStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhotoSaveRun.h ${CMAKE_CURRENT_LIST_DIR}/PhotoSaveRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PromptHandoff.h ${CMAKE_CURRENT_LIST_DIR}/PromptHandoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioGenerationState.h)
list(APPEND MEDIA_QML
  ${CMAKE_CURRENT_LIST_DIR}/qml/LibraryCell.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/LibraryView.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MediaDetailSheet.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MediaDetailView.qml)
list(APPEND MEDIA_LINKS QCoro6::Core Qt6::Gui)
