# The media studio's state: the catalogue and model choice, the generation run with its video
# reminder, the reference images of a job and the parameter form; the studio screen with its
# form components, split layout, results pane and reference sections.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GenerationParameterFormModel.h ${CMAKE_CURRENT_LIST_DIR}/GenerationParameterFormModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceImage.h
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceImageStore.h ${CMAKE_CURRENT_LIST_DIR}/ReferenceImageStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioScreenModel.h ${CMAKE_CURRENT_LIST_DIR}/StudioScreenModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioRequest.h ${CMAKE_CURRENT_LIST_DIR}/StudioRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioViewModel.h ${CMAKE_CURRENT_LIST_DIR}/StudioViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioCatalog.cpp ${CMAKE_CURRENT_LIST_DIR}/StudioRun.cpp)
list(APPEND MEDIA_QML
  ${CMAKE_CURRENT_LIST_DIR}/qml/GenerationParameterForm.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioFormSection.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioPromptEditor.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioPromptSection.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioPrimaryButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioGenerateSection.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioThumbnailGrid.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioRecentSection.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioResultsPane.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioSplit.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/HiddenWhenSplit.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ReferenceImagesSection.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioStatePanel.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/StudioForm.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/GenerationStudioView.qml)
list(APPEND MEDIA_LINKS QCoro6::Core Qt6::Gui)
