import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account
import Halvern.Settings

// The welcome gate as the root view shows it: the account area's gate, and the privacy page in
// a sheet over it.
Item {
    id: host
    property bool isExpired: false
    readonly property alias model: view.model
    signal skip()

    WelcomeGateView {
        id: view
        anchors.fill: parent
        isExpired: host.isExpired
        onSkip: host.skip()
    }

    Popup {
        id: privacySheet
        objectName: "privacySheet"
        parent: Overlay.overlay
        modal: true
        visible: view.model.showingPrivacy
        width: Math.min(Math.max(520, host.width * 0.7), host.width - 32)
        height: Math.min(Math.max(560, host.height * 0.8), host.height - 32)
        anchors.centerIn: parent
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: view.model.showingPrivacy = false

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            PrivacyPolicyPage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                webURL: view.model.privacyWebURL
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "privacyDone"
                    text: Tr.t("common.done", Tr.revision)
                    highlighted: true
                    onClicked: view.model.showingPrivacy = false
                }
            }
        }
    }
}
