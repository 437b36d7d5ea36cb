# The skills pane with its install and detail sheets: view-models and their QML.
set(SETTINGS_SKILLS_SOURCES
  skills/SkillInstallModel.h skills/SkillInstallModel.cpp
  skills/SkillDetailModel.h skills/SkillDetailModel.cpp
  skills/SkillsSettingsModel.h skills/SkillsSettingsModel.cpp
)
set(SETTINGS_SKILLS_QML
  qml/SkillRow.qml
  qml/SkillInstallSheet.qml
  qml/SkillDetailSheet.qml
  qml/SkillsSettingsPane.qml
)
