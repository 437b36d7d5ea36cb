import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The full text of a line in a read-only area where any part can be selected and copied.
// Nothing typed is kept; "Done" closes the sheet.
ThemedDialog {
    id: sheet

    property string text

    title: Tr.t("roleplay.chat.selectText", Tr.revision)
    modal: true
    anchors.centerIn: parent
    width: Math.max(480, parent ? Math.min(parent.width - 40, 640) : 480)
    height: Math.max(360, parent ? Math.min(parent.height - 40, 520) : 360)

    // Long texts scroll inside the area.
    Flickable {
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        TextArea.flickable: TextArea {
            objectName: "selectionText"
            // A copy the user can select in but never change.
            text: sheet.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            leftPadding: 12
            rightPadding: 12
            font.pixelSize: 14
            color: Theme.text
            background: Item {}
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "doneButton"
            text: Tr.t("common.done", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: sheet.close()
    }
}
