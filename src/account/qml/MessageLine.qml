import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The error or notice of the gate; an error hides a notice given at the same time.
RowLayout {
    id: line
    property string error
    property string notice
    readonly property bool showsError: line.error.length > 0
    readonly property bool showsNotice: !line.showsError && line.notice.length > 0

    Layout.fillWidth: true
    spacing: 6
    visible: line.showsError || line.showsNotice
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    Icon {
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        symbol: line.showsError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
        color: line.showsError ? Theme.destructive : Theme.secondaryText
    }
    Label {
        objectName: "messageText"
        Layout.fillWidth: true
        text: line.showsError ? line.error : line.notice
        color: line.showsError ? Theme.destructive : Theme.secondaryText
        font.pointSize: Qt.application.font.pointSize * 0.85
        wrapMode: Text.Wrap
    }
}
