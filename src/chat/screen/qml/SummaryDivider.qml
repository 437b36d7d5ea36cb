import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The border between the summarised part of a conversation and the rest: a thin line with a
// caption and a button that opens the summary. Reads as one element to accessibility tools.
Item {
    id: divider

    signal view()

    implicitHeight: content.implicitHeight + 16
    Accessible.role: Accessible.Button
    Accessible.name: Tr.t("chat.summary.divider", Tr.revision) + " " + Tr.t("chat.summary.view", Tr.revision)
    Accessible.onPressAction: divider.view()

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 0.5
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.25)
        }
        AbstractButton {
            objectName: "summaryDividerButton"
            padding: 0
            onClicked: divider.view()
            contentItem: Row {
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    symbol: "text.badge.checkmark"
                    color: Theme.secondaryText
                }
                Label {
                    text: Tr.t("chat.summary.divider", Tr.revision)
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
                Label {
                    text: Tr.t("chat.summary.view", Tr.revision)
                    color: Theme.accent
                    font.pixelSize: 11
                }
            }
            background: Item {}
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 0.5
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.25)
        }
    }
}
