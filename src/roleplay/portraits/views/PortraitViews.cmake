# The portrait screens of the roleplay area (QML module Halvern.Roleplay): album sheet, stage
# grid, viewer, role strip, portrait image and the priced prompts, with their view-models.
set(PORTRAIT_VIEW_SOURCES
  portraits/views/RoleplayPortraitForeignTypes.h
  portraits/views/RoleplayAlbumScreenModel.h portraits/views/RoleplayAlbumScreenModel.cpp
  portraits/views/RoleplayPortraitImageLoader.h portraits/views/RoleplayPortraitImageLoader.cpp
  portraits/views/RoleplayPortraitStagesModel.h portraits/views/RoleplayPortraitStagesModel.cpp
  portraits/views/RoleplayPortraitViewerModel.h portraits/views/RoleplayPortraitViewerModel.cpp
  portraits/views/RoleplayRolePortraitsModel.h portraits/views/RoleplayRolePortraitsModel.cpp)
set(PORTRAIT_QML_FILES
  portraits/views/qml/RoleplayAlbumView.qml
  portraits/views/qml/RoleplayPortraitImage.qml
  portraits/views/qml/RoleplayPortraitPrompts.qml
  portraits/views/qml/RoleplayPortraitStages.qml
  portraits/views/qml/RoleplayPortraitViewer.qml
  portraits/views/qml/RoleplayRolePortraits.qml)
