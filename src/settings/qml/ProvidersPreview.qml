import QtQuick
import Halvern.Settings

// Sample providers for reviewing the pane (tools/screenshot Halvern.Settings/ProvidersPreview).
ProviderListView {
    width: 680
    height: 560
    model: SettingsPreviewData.providerList()
}
