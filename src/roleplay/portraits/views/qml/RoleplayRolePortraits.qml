import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The finished pictures of one library character, for its detail page: a sideways strip that
// opens the viewer (without "draw again"), or one line of text when there are none.
Item {
    id: section
    property string roleID
    // The store to take the album from; the app's own when left unset.
    property var store: null
    property string viewingID: ""

    implicitHeight: strip.visible ? 116 : empty.implicitHeight

    RoleplayRolePortraitsModel {
        id: rolePortraits
        store: section.store
        roleID: section.roleID
    }

    ListView {
        id: strip
        objectName: "portraitStrip"
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        visible: rolePortraits.portraits.length > 0
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: rolePortraits.portraits
        delegate: Button {
            required property var modelData
            objectName: "cell-" + modelData.portraitID
            width: modelData.wide ? 150 : 84
            height: 112
            padding: 0
            flat: true
            Accessible.name: modelData.accessibleName
            background: Item {}
            contentItem: RoleplayPortraitImage {
                portraitID: modelData.portraitID
                maxPixel: 360
                fills: true
                radius: 10
            }
            onClicked: section.viewingID = modelData.portraitID
        }
    }
    Label {
        id: empty
        objectName: "portraitsEmpty"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !strip.visible
        horizontalAlignment: Text.AlignLeft
        text: rolePortraits.emptyText
        color: Theme.secondaryText
    }

    Loader {
        active: section.viewingID.length > 0
        sourceComponent: RoleplayPortraitViewer {
            album: rolePortraits.album
            portraitID: section.viewingID
            onClosed: section.viewingID = ""
        }
        onLoaded: item.open()
    }
}
