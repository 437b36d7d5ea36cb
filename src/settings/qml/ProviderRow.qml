import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One provider: logo, name, model summary and key status (pressing them edits), and the on
// switch. A swipe to the left offers delete, except for the service's built-in provider.
SwipeDelegate {
    id: row
    required property int index
    required property string name
    required property string summary
    required property bool hasKey
    required property bool isEnabled
    required property bool canDelete
    required property string enableLabel
    required property url iconURL
    required property url logo

    signal editRequested()
    signal enableToggled(bool on)
    signal deleteRequested()

    topPadding: 4 + 8
    bottomPadding: 4 + 8
    swipe.enabled: canDelete
    swipe.right: canDelete ? deleteAction : null
    Accessible.name: name

    Component {
        id: deleteAction
        ThemedButton {
            height: row.height
            anchors.right: parent ? parent.right : undefined
            text: Tr.t("common.delete", Tr.revision)
            icon.source: ""
            highlighted: true
            destructive: true
            onClicked: {
                row.swipe.close()
                row.deleteRequested()
            }
        }
    }

    background: Rectangle { color: Theme.background }

    contentItem: RowLayout {
        spacing: 12
        MouseArea {
            Layout.fillWidth: true
            Layout.preferredHeight: identity.implicitHeight
            cursorShape: Qt.PointingHandCursor
            onClicked: row.editRequested()
            RowLayout {
                id: identity
                anchors.fill: parent
                spacing: 12
                ProviderSymbol {
                    size: 38
                    iconURL: row.iconURL
                    logo: row.logo
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.summary
                        textFormat: Text.PlainText
                        font.pointSize: Qt.application.font.pointSize * 0.85
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    // The dot is decoration; the status is read from its text alone.
                    RowLayout {
                        spacing: 5
                        Rectangle {
                            width: 6
                            height: 6
                            radius: 3
                            color: row.hasKey ? "#34C759" : "#FF9500"
                            Accessible.ignored: true
                        }
                        Label {
                            id: keyText
                            text: Tr.t(row.hasKey ? "provider.key.saved" : "provider.key.missing", Tr.revision)
                            font.pointSize: Qt.application.font.pointSize * 0.85
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
        ThemedSwitch {
            objectName: "providerSwitch"
            checked: row.isEnabled
            Accessible.name: row.enableLabel
            onToggled: row.enableToggled(checked)
        }
    }
}
