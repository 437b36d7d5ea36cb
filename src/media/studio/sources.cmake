# The media studio's state: the catalogue and model choice, the generation run with its video
# reminder, the reference images of a job and the parameter form.
list(APPEND MEDIA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GenerationParameterFormModel.h ${CMAKE_CURRENT_LIST_DIR}/GenerationParameterFormModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceImage.h
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceImageStore.h ${CMAKE_CURRENT_LIST_DIR}/ReferenceImageStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioRequest.h ${CMAKE_CURRENT_LIST_DIR}/StudioRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StudioViewModel.h ${CMAKE_CURRENT_LIST_DIR}/StudioViewModel.cpp)
list(APPEND MEDIA_QML
  ${CMAKE_CURRENT_LIST_DIR}/qml/GenerationParameterForm.qml)
list(APPEND MEDIA_LINKS QCoro6::Core Qt6::Gui)
