import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Chat
import Halvern.Media
import Halvern.Roleplay

// What the selection points to. The screens of the other areas join here as they are built;
// until then each destination says what will show. Screens a launch may not show are named by
// their files, so they are read when first chosen rather than before the window's first frame.
Rectangle {
    id: detail
    property MainWindowModel model
    property ChatTypography chatTypography: null
    color: Theme.background

    readonly property string kind: model ? model.selectionKind : ""
    readonly property string placeholderKey: {
        if (!model)
            return ""
        switch (kind) {
        case "conversation": return ""
        }
        return ""
    }

    // A line under the title of a destination whose screen is still to come.
    readonly property string placeholderDetailKey: ""

    // The selected conversation's screen.
    readonly property string chatConversationID: kind === "conversation" && model && model.selectedConversationExists
                                                 ? model.selectedConversationID : ""
    // The least width of the screen shown (the chat with its code panel needs the most).
    readonly property real minimumWidth: chatScreens.minimumWidth
    ChatScreenHost {
        id: chatScreens
        objectName: "chatScreenHost"
        anchors.fill: parent
        model: detail.model
        typography: detail.chatTypography
        conversationID: detail.chatConversationID
    }

    // The media library, built while its destination is shown.
    Loader {
        objectName: "libraryHost"
        anchors.fill: parent
        active: detail.kind === "library"
        source: "qrc:/qt/qml/Halvern/Media/LibraryView.qml"
    }

    readonly property string studioFile: "qrc:/qt/qml/Halvern/Media/GenerationStudioView.qml"

    // The studios are built the first time their destination is chosen and then kept, hidden
    // while another destination shows, so the choice, prompt, values, references and a running
    // job survive switching.
    property bool imageStudioBuilt: kind === "image"
    property bool videoStudioBuilt: kind === "video"
    onKindChanged: {
        if (kind === "image")
            imageStudioBuilt = true
        else if (kind === "video")
            videoStudioBuilt = true
    }
    FileLoader {
        objectName: "imageStudioHost"
        anchors.fill: parent
        active: detail.imageStudioBuilt
        visible: detail.kind === "image"
        file: detail.studioFile
        properties: ({ objectName: "imageStudio", kind: "image", isActive: Qt.binding(() => detail.kind === "image") })
    }
    FileLoader {
        objectName: "videoStudioHost"
        anchors.fill: parent
        active: detail.videoStudioBuilt
        visible: detail.kind === "video"
        file: detail.studioFile
        properties: ({ objectName: "videoStudio", kind: "video", isActive: Qt.binding(() => detail.kind === "video") })
    }

    // The character library, with the window's search text as its filter.
    Loader {
        id: roleplayLibraryHost
        objectName: "roleplayLibraryHost"
        anchors.fill: parent
        active: detail.kind === "roleplayLibrary" && detail.model !== null
        source: "qrc:/qt/qml/Halvern/Roleplay/RoleplayLibraryScreen.qml"
        property var attachedLibrary: null
        onLoaded: {
            item.externalSearch = Qt.binding(() => detail.model.searchText)
            attachedLibrary = item.view
            detail.model.attachLibrary(attachedLibrary)
        }
        onItemChanged: {
            if (item || !attachedLibrary)
                return
            if (detail.model)
                detail.model.detachLibrary(attachedLibrary)
            attachedLibrary = null
        }
    }
    Connections {
        target: roleplayLibraryHost.item
        function onStartStory(roleID) { detail.model.startStory(roleID) }
    }

    // The selected story's screen, made anew (fresh screen state) for every story.
    readonly property string storyID: kind === "story" && model ? model.selectedStoryID : ""
    Repeater {
        objectName: "storyScreenHost"
        model: detail.kind === "story" ? [detail.storyID] : []
        delegate: Loader {
            required property string modelData
            // Held here so the screen state lives exactly as long as its screen.
            readonly property var ownedView: detail.model.makeStoryView(modelData)
            anchors.fill: parent
            Component.onCompleted: setSource("qrc:/qt/qml/Halvern/Roleplay/RoleplayChatScreen.qml", { view: ownedView })
        }
    }

    // Roleplay mode with nothing selected: the ways into a story, or why there are none yet.
    Loader {
        id: roleplayWelcomeHost
        objectName: "roleplayWelcomeHost"
        anchors.fill: parent
        active: detail.kind === "" && detail.model !== null && detail.model.chatMode === "roleplay"
        source: "qrc:/qt/qml/Halvern/Roleplay/RoleplayWelcome.qml"
        onLoaded: item.signedIn = Qt.binding(() => detail.model.signedIn)
    }
    Connections {
        target: roleplayWelcomeHost.item
        function onNewStory() { detail.model.requestStorySetup(true) }
        function onNewGroup() { detail.model.requestStorySetup(false) }
        function onSignIn() { detail.model.openSettings("account") }
    }

    // A destination still to come: made only while one is shown.
    Loader {
        objectName: "detailPlaceholder"
        anchors.centerIn: parent
        active: detail.placeholderKey.length > 0
        visible: active
        sourceComponent: Column {
            spacing: 10
            HeroFlame {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, detail.width - 60)
                wrapMode: Text.WordWrap
                text: detail.placeholderKey.length > 0 ? Tr.t(detail.placeholderKey, Tr.revision) : ""
                color: Theme.secondaryText
                font.pixelSize: 17
            }
            Label {
                objectName: "detailPlaceholderText"
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, Math.max(0, detail.width - 60), 420)
                visible: detail.placeholderDetailKey.length > 0
                wrapMode: Text.WordWrap
                text: visible ? Tr.t(detail.placeholderDetailKey, Tr.revision) : ""
                color: Theme.tertiaryText
            }
        }
    }
}
