# The story setup screens: the roleplay welcome, the role picker, the new-story form and the
# story options sheet.
set(ROLEPLAY_SETUP_SOURCES
  setup/RoleplayModelPickerOptions.h setup/RoleplayModelPickerOptions.cpp
  setup/RoleplayOptionsDraft.h setup/RoleplayOptionsDraft.cpp
  setup/RoleplayOptionsView.h setup/RoleplayOptionsView.cpp
  setup/RoleplayRolePicker.h setup/RoleplayRolePicker.cpp
  setup/RoleplaySetupRequest.h
  setup/RoleplaySetupView.h setup/RoleplaySetupView.cpp
)
set(ROLEPLAY_SETUP_QML_FILES
  setup/qml/RoleplayDiscardDialog.qml
  setup/qml/RoleplayFormSection.qml
  setup/qml/RoleplayModelPicker.qml
  setup/qml/RoleplayOptionsForm.qml
  setup/qml/RoleplayRoleLabel.qml
  setup/qml/RoleplayRolePickerPage.qml
  setup/qml/RoleplaySetupForm.qml
  setup/qml/RoleplaySetupSheet.qml
  setup/qml/RoleplayStrategyPicker.qml
  setup/qml/RoleplayTextEditor.qml
  setup/qml/RoleplayWelcome.qml
)
