# The MCP pane and the server editor: rules, view-models and their QML.
set(SETTINGS_MCP_SOURCES
  mcp/MCPServerRules.h mcp/MCPServerRules.cpp
  mcp/MCPServerEditorModel.h mcp/MCPServerEditorModel.cpp
  mcp/MCPSettingsModel.h mcp/MCPSettingsModel.cpp
)
set(SETTINGS_MCP_QML
  qml/GroupedSection.qml
  qml/ToolStatusLine.qml
  qml/NodeMissingPanel.qml
  qml/MCPServerRow.qml
  qml/MCPServerEditorSheet.qml
  qml/MCPSettingsPane.qml
)
