import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// One story character's portraits per affection stage, stranger to beloved, in a sideways row.
// A ready tile opens the viewer; an open stage asks the album for a price, which the screen's
// prompts show. The hosting screen attaches the prompts for the same album.
Item {
    id: row
    property var album: null
    property string sessionID
    property string participantID
    property var affection: undefined
    property string viewingID: ""

    implicitHeight: 112 + 5 + 16 + 4
    implicitWidth: 5 * 84 + 4 * 10

    RoleplayPortraitStagesModel {
        id: stages
        album: row.album
        sessionID: row.sessionID
        participantID: row.participantID
        affection: row.affection
    }

    ListView {
        id: list
        objectName: "stageRow"
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: stages

        delegate: Column {
            id: column
            required property int index
            required property string stage
            required property string title
            required property string accessibleName
            required property bool unlocked
            required property string look
            required property bool tileEnabled
            required property int badge
            required property string portraitID
            required property int lowerBound
            required property bool hasRegenerate

            objectName: "stage-" + stage
            spacing: 5
            Accessible.role: Accessible.Button
            Accessible.name: accessibleName

            Button {
                id: tile
                objectName: "tile-" + column.stage
                width: 84
                height: 112
                padding: 0
                flat: true
                enabled: column.tileEnabled
                hoverEnabled: true
                property string look: column.look
                background: Rectangle {
                    radius: 12
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                }
                contentItem: Item {
                    RoleplayPortraitImage {
                        anchors.fill: parent
                        visible: column.look === "ready"
                        portraitID: column.look === "ready" ? column.portraitID : ""
                        maxPixel: 360
                        fills: true
                        radius: 12
                    }
                    Rectangle {
                        objectName: "badge"
                        visible: column.look === "ready" && column.badge >= 2
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 5
                        radius: height / 2
                        color: Qt.rgba(0, 0, 0, 0.55)
                        width: badgeText.implicitWidth + 10
                        height: badgeText.implicitHeight + 2
                        Label {
                            id: badgeText
                            anchors.centerIn: parent
                            text: column.badge
                            color: "white"
                            font.pixelSize: 10
                            font.bold: true
                        }
                    }
                    Column {
                        objectName: "pendingLook"
                        anchors.centerIn: parent
                        visible: column.look === "pending"
                        spacing: 6
                        Spinner {
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: parent.visible
                            width: 20
                            height: 20
                            color: Theme.secondaryText
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: Tr.t("roleplay.portrait.generating", Tr.revision)
                            font.pixelSize: 10
                            color: Theme.secondaryText
                        }
                    }
                    Spinner {
                        objectName: "busyLook"
                        anchors.centerIn: parent
                        visible: column.look === "busy"
                        running: visible
                        width: 20
                        height: 20
                        color: Theme.secondaryText
                    }
                    Column {
                        objectName: "offerLook"
                        anchors.centerIn: parent
                        visible: column.look === "offer" || column.look === "retry"
                        spacing: 5
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            symbol: column.look === "retry" ? "exclamationmark.arrow.circlepath" : "plus"
                            color: Theme.accent
                            width: 20
                            height: 20
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: Tr.t(column.look === "retry" ? "roleplay.portrait.failed" : "roleplay.portrait.generate", Tr.revision)
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Theme.accent
                        }
                    }
                    Canvas {
                        // The dashed outline of an offer: 4 drawn, 3 left out, inside the edge.
                        anchors.fill: parent
                        visible: column.look === "offer" || column.look === "retry"
                        property color stroke: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                        onStrokeChanged: requestPaint()
                        onVisibleChanged: requestPaint()
                        onWidthChanged: requestPaint()
                        onHeightChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = stroke
                            ctx.lineWidth = 1
                            ctx.setLineDash([4, 3])
                            ctx.beginPath()
                            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 11.5, 11.5)
                            ctx.stroke()
                        }
                    }
                    Column {
                        objectName: "lockedLook"
                        anchors.centerIn: parent
                        visible: column.look === "locked"
                        spacing: 5
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            symbol: "lock.fill"
                            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.6)
                            width: 16
                            height: 16
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 2
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "heart.fill"
                                color: Qt.rgba(0.878, 0.271, 0.482, 0.75)
                                width: 10
                                height: 10
                            }
                            Label {
                                text: column.lowerBound
                                font.pixelSize: 10
                                font.weight: Font.DemiBold
                                color: Qt.rgba(0.878, 0.271, 0.482, 0.75)
                            }
                        }
                    }
                }
                onClicked: {
                    const opened = stages.press(column.index)
                    if (opened.length > 0)
                        row.viewingID = opened
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: if (column.hasRegenerate) menu.popup()
                }
                Menu {
                    id: menu
                    SymbolMenuItem {
                        objectName: "regenerateItem"
                        symbol: "arrow.clockwise"
                        text: Tr.t("roleplay.portrait.regenerate", Tr.revision)
                        onTriggered: stages.regenerate(column.index)
                    }
                }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: column.title
                font.pixelSize: 10
                font.weight: Font.Medium
                color: column.unlocked ? Theme.text : Theme.secondaryText
            }
        }
    }

    Loader {
        active: row.viewingID.length > 0
        sourceComponent: RoleplayPortraitViewer {
            album: row.album
            portraitID: row.viewingID
            onClosed: row.viewingID = ""
        }
        onLoaded: item.open()
    }
}
