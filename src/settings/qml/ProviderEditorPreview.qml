import QtQuick
import Halvern.Settings

// The editor of a new provider after Save refused its base address
// (tools/screenshot Halvern.Settings/ProviderEditorPreview).
ProviderEditorSheet {
    width: 600
    height: 720
    editor: SettingsPreviewData.editorWithError()
}
