import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// Everything drawn for one story, as a sheet: the scenes with the action that draws the current
// one, each character's stage portraits, and a closing note. Prices and errors show through the
// prompts attached here for the story's album.
Item {
    id: screen
    property var story: null
    property var album: null
    property string viewingID: ""
    signal doneRequested()

    implicitWidth: 620
    implicitHeight: 680

    RoleplayAlbumScreenModel {
        id: albumModel
        story: screen.story
        album: screen.album
    }
    // Shown, the album loads (joining a load already running).
    function loadAlbum() {
        if (album)
            album.startLoad()
    }
    Component.onCompleted: loadAlbum()
    onAlbumChanged: loadAlbum()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Label {
                Layout.fillWidth: true
                text: Tr.t("roleplay.album.title", Tr.revision)
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Button {
                objectName: "albumDone"
                text: Tr.t("common.done", Tr.revision)
                highlighted: true
                onClicked: screen.doneRequested()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            Column {
                width: scroll.availableWidth
                padding: 16
                spacing: 18

                // --- scenes
                Column {
                    width: parent.width - 32
                    spacing: 8
                    Label {
                        text: Tr.t("roleplay.album.scenes", Tr.revision)
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    Button {
                        id: drawScene
                        objectName: "drawScene"
                        width: parent.width
                        visible: albumModel.hasSceneButton
                        enabled: albumModel.sceneEnabled
                        onClicked: albumModel.drawScene()
                        contentItem: RowLayout {
                            Icon {
                                symbol: "photo.artframe"
                                color: drawScene.enabled ? Theme.accent : Theme.secondaryText
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                            }
                            Label {
                                text: Tr.t("roleplay.album.drawScene", Tr.revision)
                                color: drawScene.enabled ? Theme.accent : Theme.secondaryText
                            }
                            Item { Layout.fillWidth: true }
                            Spinner {
                                objectName: "drawSceneBusy"
                                visible: albumModel.sceneBusy
                                running: visible
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                color: Theme.secondaryText
                            }
                        }
                    }
                    GridView {
                        id: grid
                        objectName: "sceneGrid"
                        visible: albumModel.scenesLook === "grid"
                        width: parent.width
                        interactive: false
                        readonly property int columns: Math.max(1, Math.floor((width + 10) / 160))
                        cellWidth: Math.floor(width / columns)
                        cellHeight: cellWidth * 3 / 4
                        height: visible ? Math.ceil(count / columns) * cellHeight + 8 : 0
                        topMargin: 4
                        model: albumModel.scenes
                        delegate: Item {
                            required property var modelData
                            width: grid.cellWidth
                            height: grid.cellHeight
                            Button {
                                id: cell
                                objectName: "scene-" + modelData.portraitID
                                anchors.fill: parent
                                anchors.rightMargin: 10
                                anchors.bottomMargin: 10
                                padding: 0
                                flat: true
                                background: Rectangle {
                                    radius: 10
                                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                                }
                                contentItem: Item {
                                    RoleplayPortraitImage {
                                        anchors.fill: parent
                                        visible: modelData.status === "ready"
                                        portraitID: modelData.status === "ready" ? modelData.portraitID : ""
                                        maxPixel: 520
                                        fills: true
                                        radius: 10
                                    }
                                    Column {
                                        anchors.centerIn: parent
                                        visible: modelData.status === "pending"
                                        spacing: 6
                                        Spinner {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            running: parent.visible
                                            width: 20
                                            height: 20
                                            color: Theme.secondaryText
                                        }
                                        Label {
                                            text: Tr.t("roleplay.portrait.generating", Tr.revision)
                                            font.pixelSize: 10
                                            color: Theme.secondaryText
                                        }
                                    }
                                    Column {
                                        anchors.centerIn: parent
                                        visible: modelData.status === "failed"
                                        spacing: 4
                                        Icon {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            symbol: "exclamationmark.triangle"
                                            color: Theme.secondaryText
                                            width: 18
                                            height: 18
                                        }
                                        Label {
                                            text: Tr.t("roleplay.portrait.failed", Tr.revision)
                                            font.pixelSize: 10
                                            color: Theme.secondaryText
                                        }
                                    }
                                }
                                onClicked: if (modelData.status === "ready") screen.viewingID = modelData.portraitID
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: if (modelData.status !== "pending") sceneMenu.popup()
                                }
                                Menu {
                                    id: sceneMenu
                                    SymbolMenuItem {
                                        symbol: "trash"
                                        tint: Theme.destructive
                                        text: Tr.t("roleplay.portrait.delete", Tr.revision)
                                        onTriggered: screen.album.deleteByID(modelData.portraitID)
                                    }
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "noScenes"
                        visible: albumModel.scenesLook === "empty"
                        text: Tr.t("roleplay.album.noScenes", Tr.revision)
                        color: Theme.secondaryText
                    }
                    Spinner {
                        objectName: "scenesLoading"
                        visible: albumModel.scenesLook === "loading"
                        running: visible
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: Theme.secondaryText
                    }
                    Label {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: Tr.t("roleplay.album.drawScene.footer", Tr.revision)
                        font.pixelSize: 11
                        color: Theme.secondaryText
                    }
                }

                // --- one section per character
                Repeater {
                    model: albumModel.characters
                    delegate: Column {
                        required property var modelData
                        objectName: "character-" + modelData.id
                        width: parent.width - 32
                        spacing: 8
                        RowLayout {
                            spacing: 8
                            RoleplayAvatarView {
                                name: modelData.name
                                avatar: modelData.avatar
                                size: 22
                            }
                            Label {
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            RoleplayAffectionBadge {
                                objectName: "affectionBadge"
                                visible: modelData.hasAffection
                                value: modelData.hasAffection ? modelData.affection : 0
                                font.pixelSize: 10
                            }
                        }
                        RoleplayPortraitStages {
                            width: parent.width
                            height: implicitHeight
                            album: screen.album
                            sessionID: albumModel.sessionID
                            participantID: modelData.id
                            affection: modelData.hasAffection ? modelData.affection : undefined
                        }
                    }
                }

                Label {
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    text: Tr.t("roleplay.album.footer", Tr.revision)
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
        }
    }

    RoleplayPortraitPrompts {
        album: screen.album
    }

    Loader {
        active: screen.viewingID.length > 0
        sourceComponent: RoleplayPortraitViewer {
            album: screen.album
            portraitID: screen.viewingID
            onClosed: screen.viewingID = ""
        }
        onLoaded: item.open()
    }
}
