import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The "Share" menu of a media location: for a file, copy it, open it with its default
// application or show it in the file manager; for a remote address, copy the link or open it
// in the browser.
Menu {
    id: menu
    property url url
    property bool isImage: false
    readonly property alias actions: shareActions

    ShareActions {
        id: shareActions
        url: menu.url
        isImage: menu.isImage
    }

    SymbolMenuItem {
        objectName: "shareCopyFile"
        symbol: "doc.on.doc"
        text: Tr.t("media.share.copy", Tr.revision)
        enabled: shareActions.isLocal
        height: enabled ? implicitHeight : 0
        visible: enabled
        onTriggered: shareActions.copyFile()
    }
    SymbolMenuItem {
        objectName: "shareOpen"
        symbol: "arrow.up.forward.app"
        text: Tr.t("media.share.open", Tr.revision)
        enabled: shareActions.isLocal
        height: enabled ? implicitHeight : 0
        visible: enabled
        onTriggered: shareActions.openWithDefault()
    }
    SymbolMenuItem {
        objectName: "shareReveal"
        symbol: "folder"
        text: Tr.t("media.share.reveal", Tr.revision)
        enabled: shareActions.isLocal
        height: enabled ? implicitHeight : 0
        visible: enabled
        onTriggered: shareActions.showInFileManager()
    }
    SymbolMenuItem {
        objectName: "shareCopyLink"
        symbol: "link"
        text: Tr.t("media.share.copyLink", Tr.revision)
        enabled: shareActions.isRemote
        height: enabled ? implicitHeight : 0
        visible: enabled
        onTriggered: shareActions.copyLink()
    }
    SymbolMenuItem {
        objectName: "shareOpenBrowser"
        symbol: "safari"
        text: Tr.t("media.share.openInBrowser", Tr.revision)
        enabled: shareActions.isRemote
        height: enabled ? implicitHeight : 0
        visible: enabled
        onTriggered: shareActions.openInBrowser()
    }
}
