import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One input row of the gate: a symbol and the text field (plus any trailing control) on a
// rounded glass plate whose fill and border follow the field's focus.
Rectangle {
    id: field
    property string systemImage
    property bool isFocused: false
    default property alias content: row.data

    Layout.fillWidth: true
    implicitHeight: Math.max(50, row.implicitHeight + 12)
    radius: 14
    color: Qt.alpha(Theme.text, field.isFocused ? 0.07 : 0.05)
    border.color: field.isFocused ? Qt.alpha(Theme.accent, 0.8) : Qt.alpha(Theme.text, 0.08)
    border.width: field.isFocused ? 1.5 : 1
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Icon {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 16
            symbol: field.systemImage
            color: Theme.secondaryText
        }
    }
}
