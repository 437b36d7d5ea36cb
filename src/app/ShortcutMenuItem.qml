import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A menu-bar item with its keyboard shortcut shown at the trailing end.
MenuItem {
    id: item
    property string shortcutText

    contentItem: RowLayout {
        spacing: 24
        Label {
            objectName: "titleText"
            Layout.fillWidth: true
            leftPadding: item.checkable ? item.indicator.width + item.spacing : 0
            text: item.text
            color: item.enabled ? Theme.text : Theme.tertiaryText
            elide: Text.ElideRight
        }
        Label {
            objectName: "shortcutText"
            visible: text.length > 0
            text: item.shortcutText
            color: Theme.tertiaryText
        }
    }
}
