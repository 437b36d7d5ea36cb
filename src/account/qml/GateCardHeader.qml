import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A card's header: the back button and the stage's title and subtitle.
RowLayout {
    id: header
    property string titleKey
    property string subtitleKey
    signal back()

    spacing: 12
    Layout.fillWidth: true
    Layout.bottomMargin: 4

    Button {
        objectName: "backButton"
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        padding: 0
        flat: true
        focusPolicy: Qt.TabFocus
        Accessible.name: Tr.t("common.close", Tr.revision)
        background: Rectangle {
            radius: width / 2
            color: Qt.alpha(Theme.text, parent.down ? 0.12 : 0.06)
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                width: 14
                height: 14
                symbol: "chevron.left"
                color: Theme.text
            }
        }
        onClicked: header.back()
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            objectName: "cardTitle"
            Layout.fillWidth: true
            text: Tr.t(header.titleKey, Tr.revision)
            color: Theme.text
            font.pointSize: Qt.application.font.pointSize * 1.3
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: Tr.t(header.subtitleKey, Tr.revision)
            color: Theme.secondaryText
            font.pointSize: Qt.application.font.pointSize * 0.92
            wrapMode: Text.Wrap
        }
    }
}
