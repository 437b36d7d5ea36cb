import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The conversation's summary, opened from the summary divider. Closing it by any means clears
// the screen's flag, so the divider can open it again.
Dialog {
    id: sheet

    property ChatView view
    property ChatTypography typography: null
    readonly property string summary: view && view.conversation && view.conversation.contextSummary
                                      ? view.conversation.contextSummary : ""

    objectName: "summarySheet"
    anchors.centerIn: parent
    modal: true
    width: Math.max(Math.min(560, parent ? parent.width - 40 : 560), 320)
    height: Math.max(Math.min(560, parent ? parent.height - 40 : 560), 260)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: Tr.t("chat.summary.title", Tr.revision)
    onClosed: if (view && view.showingSummary) view.showingSummary = false
    Component.onCompleted: if (view && view.showingSummary) open()

    // Opened and closed through calls, not a binding: closing would break a binding on visible.
    Connections {
        target: sheet.view
        function onShowingSummaryChanged() {
            if (sheet.view.showingSummary)
                sheet.open()
            else
                sheet.close()
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Column {
            width: scroller.availableWidth
            spacing: 12

            Label {
                width: parent.width
                text: Tr.t("chat.summary.footer", Tr.revision)
                color: Theme.secondaryText
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
            MarkdownText {
                width: parent.width
                text: sheet.summary
                textColor: Theme.text
                typography: sheet.typography
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "summarySheetDone"
            text: Tr.t("common.done", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
