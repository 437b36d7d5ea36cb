import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Chat
import Halvern.Media
import Halvern.Roleplay

// What the selection points to. The screens of the other areas join here as they are built;
// until then each destination says what will show.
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

    // The selected conversation's screen, made anew (fresh screen state) for every conversation.
    readonly property string chatConversationID: kind === "conversation" && model && model.selectedConversationExists
                                                 ? model.selectedConversationID : ""
    Repeater {
        objectName: "chatScreenHost"
        model: detail.chatConversationID.length > 0 ? [detail.chatConversationID] : []
        delegate: ChatScreen {
            required property string modelData
            // Held here so the screen state lives exactly as long as its screen.
            readonly property var ownedView: detail.model.makeChatView(modelData)
            anchors.fill: parent
            view: ownedView
            typography: detail.chatTypography
        }
    }

    // The media library, built while its destination is shown.
    Loader {
        objectName: "libraryHost"
        anchors.fill: parent
        active: detail.kind === "library"
        sourceComponent: LibraryView {}
    }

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
    Loader {
        objectName: "imageStudioHost"
        anchors.fill: parent
        active: detail.imageStudioBuilt
        visible: detail.kind === "image"
        sourceComponent: GenerationStudioView {
            objectName: "imageStudio"
            kind: "image"
            isActive: detail.kind === "image"
        }
    }
    Loader {
        objectName: "videoStudioHost"
        anchors.fill: parent
        active: detail.videoStudioBuilt
        visible: detail.kind === "video"
        sourceComponent: GenerationStudioView {
            objectName: "videoStudio"
            kind: "video"
            isActive: detail.kind === "video"
        }
    }

    // The character library, with the window's search text as its filter.
    Loader {
        objectName: "roleplayLibraryHost"
        anchors.fill: parent
        active: detail.kind === "roleplayLibrary" && detail.model !== null
        sourceComponent: RoleplayLibraryScreen {
            externalSearch: detail.model.searchText
            onStartStory: (roleID) => detail.model.startStory(roleID)
            Component.onCompleted: detail.model.attachLibrary(view)
            Component.onDestruction: if (detail.model) detail.model.detachLibrary(view)
        }
    }

    // The selected story's screen, made anew (fresh screen state) for every story.
    readonly property string storyID: kind === "story" && model ? model.selectedStoryID : ""
    Repeater {
        objectName: "storyScreenHost"
        model: detail.kind === "story" ? [detail.storyID] : []
        delegate: RoleplayChatScreen {
            required property string modelData
            // Held here so the screen state lives exactly as long as its screen.
            readonly property var ownedView: detail.model.makeStoryView(modelData)
            anchors.fill: parent
            view: ownedView
        }
    }

    // Roleplay mode with nothing selected: the ways into a story, or why there are none yet.
    Loader {
        objectName: "roleplayWelcomeHost"
        anchors.fill: parent
        active: detail.kind === "" && detail.model !== null && detail.model.chatMode === "roleplay"
        sourceComponent: RoleplayWelcome {
            signedIn: detail.model.signedIn
            onNewStory: detail.model.requestStorySetup(true)
            onNewGroup: detail.model.requestStorySetup(false)
            onSignIn: detail.model.openSettings("account")
        }
    }

    Column {
        objectName: "detailPlaceholder"
        anchors.centerIn: parent
        spacing: 10
        visible: detail.placeholderKey.length > 0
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
