import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// Connecting a service key as the built-in provider.
GateCard {
    id: card
    required property WelcomeGateModel model

    titleKey: "welcome.apiKey"
    subtitleKey: "welcome.apiKey.subtitle"
    onBack: card.model.go(WelcomeGateModel.Welcome)

    function focusField(field) {
        if (field === WelcomeGateModel.KeyField)
            keyField.forceActiveFocus()
    }

    GlassField {
        systemImage: "key.horizontal"
        isFocused: keyField.activeFocus
        TextField {
            id: keyField
            objectName: "apiKeyField"
            Layout.fillWidth: true
            background: null
            echoMode: TextInput.Password
            // The key's prefix, shown as written.
            placeholderText: card.model.keyPlaceholder
            font.family: "monospace"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            text: card.model.apiKey
            onTextEdited: card.model.apiKey = text
            onActiveFocusChanged: if (activeFocus) card.model.focus = WelcomeGateModel.KeyField
            onAccepted: card.model.keySubmitted()
        }
        Button {
            objectName: "pasteButton"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 26
            padding: 0
            Accessible.name: Tr.t("welcome.apiKey.paste", Tr.revision)
            ToolTip.visible: hovered
            ToolTip.text: Tr.t("welcome.apiKey.paste", Tr.revision)
            background: Rectangle {
                radius: height / 2
                color: Qt.alpha(Theme.brandEmber, parent.down ? 0.25 : 0.15)
            }
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    symbol: "doc.on.clipboard"
                    color: Theme.brandEmber
                }
            }
            onClicked: card.model.pasteKeyFromClipboard()
        }
    }
    MessageLine {
        error: card.model.errorMessage
        notice: card.model.notice
    }
    WideButton {
        objectName: "connectButton"
        Layout.topMargin: 4
        titleKey: "welcome.apiKey.connect"
        loading: card.model.isWorking
        enabled: card.model.canConnect
        onClicked: card.model.connectKey()
    }
    LinkButton {
        objectName: "keyPageLink"
        titleKey: "welcome.apiKey.getKey"
        symbol: "arrow.up.right"
        onClicked: card.model.openKeyPage()
    }
}
