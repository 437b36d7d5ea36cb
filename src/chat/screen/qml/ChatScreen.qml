import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The screen of one conversation. An empty conversation outside code mode shows the start page
// with its composer; otherwise the message list above the bottom area.
Rectangle {
    id: screen

    property ChatView view
    // The chat font the messages are set in; none gives the system font at 14.
    property ChatTypography typography: null
    readonly property alias actions: composerActions
    // The least width the screen lays out in: the chat's, and the code panel's while it shows.
    readonly property real minimumWidth: panelLayout.minimumWidth

    color: Theme.background

    // The conversation's views are made once the window has stood a moment after its first frame,
    // whether or not a conversation shows, and kept: the first message sent from the start page
    // then only fills them (a screen made ahead for the next conversation has them from the
    // start).
    property bool conversationViewsMade: false
    Timer {
        running: FirstFrame.passed && !screen.conversationViewsMade
        interval: 400
        onTriggered: screen.conversationViewsMade = true
    }

    ComposerActions {
        id: composerActions
        view: screen.view
    }

    AttachmentIntake {
        id: intake
        view: screen.view
    }

    // In code mode the code panel stands beside everything below; the chat keeps at least 420.
    // (The content keeps its indentation so that this wrapper stays a two-line change.)
    CodePanelLayout {
    id: panelLayout
    objectName: "codePanelLayout"
    anchors.fill: parent
    isPresented: screen.view !== null && screen.view.macChatModeRaw === "code" && screen.view.showsCodePanel
    panelSource: Qt.resolvedUrl("CodePanel.qml")
    // A binding, not the view of the moment: the panel is made when it first shows, which may
    // be in the very step that sets the view (a screen is handed its conversation after it is
    // made), before this object is evaluated again.
    panelProperties: ({ view: Qt.binding(() => screen.view) })

    // Start page: the composer centred, padded 32 at the sides and 90 at the bottom. Each page is
    // made only while it shows: a conversation never needs the start page, a new one not the list.
    Loader {
        objectName: "startPage"
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 90
        anchors.topMargin: toolbarRow.height
        visible: screen.view !== null && screen.view.showsStartPage
        active: visible

        sourceComponent: Item {
        // The greeting above the card column, 44 apart, the pair centred.
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 44

            GreetingHeader {
                objectName: "greetingHeader"
                view: screen.view
                maximumWidth: parent.width
                Layout.alignment: Qt.AlignHCenter
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(parent.width, 680)
                spacing: 10

                StartComposer {
                    view: screen.view
                    actions: composerActions
                    Layout.fillWidth: true
                }
                StartModelRow {
                    view: screen.view
                    actions: composerActions
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                }
            }
        }
        }
    }

    FileLoader {
        objectName: "conversationContent"
        anchors.fill: parent
        anchors.topMargin: toolbarRow.height
        visible: screen.view !== null && !screen.view.showsStartPage
        active: visible || screen.conversationViewsMade
        file: Qt.resolvedUrl("ChatConversationContent.qml")
        properties: ({ view: Qt.binding(() => screen.view), typography: Qt.binding(() => screen.typography),
                       actions: composerActions })
    }

    // The toolbar group of this screen, right-aligned in its own header row.
    Item {
        id: toolbarRow
        width: parent.width
        height: 40
        ChatToolbar {
            objectName: "chatToolbar"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            view: screen.view
        }
    }

    }

    DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
            const images = drag.formats.some(format => format.startsWith("image/"))
            if (!screen.view || screen.view.isSelectingMessages || !(drag.hasUrls || images)) {
                drag.accepted = false
                return
            }
            screen.view.isDropTargeted = true
        }
        onExited: if (screen.view) screen.view.isDropTargeted = false
        onDropped: (drop) => {
            if (screen.view)
                screen.view.isDropTargeted = false
            // An image is taken only when the drop holds no files: its first image format's bytes.
            const format = drop.formats.find(candidate => candidate.startsWith("image/"))
            const image = format === undefined ? new ArrayBuffer(0) : drop.getDataAsArrayBuffer(format)
            if (intake.drop(drop.urls, image))
                drop.accept(Qt.CopyAction)
        }
    }

    // The alerts, sheets, pickers and the drop overlay, each made when first shown, once the first
    // frame is on screen: a launch shows none of them.
    Loader {
        anchors.fill: parent
        active: FirstFrame.passed
        sourceComponent: Item {
            // The question when a model without image input is chosen while attachments wait;
            // made the first time it is asked.
            ModelMenus {
                id: switchQuestion
                view: screen.view
            }
            FirstUseLoader {
                when: switchQuestion.hasSwitchCandidate
                sourceComponent: ModelSwitchDialog {
                    view: screen.view
                }
            }

            // The conversation options sheet, up while view.showingOptions; closing clears the flag.
            FirstUseLoader {
                when: screen.view !== null && screen.view.showingOptions
                file: Qt.resolvedUrl("ConversationOptionsView.qml")
                properties: ({ view: Qt.binding(() => screen.view) })
            }

            ChatDropOverlay {
                anchors.fill: parent
                anchors.margins: 8
                codeMode: screen.view !== null && screen.view.macChatModeRaw === "code"
                opacity: screen.view !== null && screen.view.isDropTargeted ? 1 : 0
                visible: opacity > 0
                enabled: false
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }

            FirstUseLoader {
                anchors.fill: parent
                when: screen.view !== null && screen.view.showingSummary
                file: Qt.resolvedUrl("ChatSummarySheet.qml")
                properties: ({ view: Qt.binding(() => screen.view), typography: Qt.binding(() => screen.typography) })
            }

            ChatScreenDialogs {
                anchors.fill: parent
                view: screen.view
            }
        }
    }
}
