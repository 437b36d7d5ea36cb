import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A capsule of the composer's controls row that opens `menu` under itself: a leading symbol (or
// what `leading` makes, such as a provider's logo), a one-line title and a chevron.
AbstractButton {
    id: root

    property Menu menu: null
    // Or the menu made at the first click: for menus of many entries, which every screen with
    // the capsule would otherwise build.
    property Component menuComponent: null
    // The gap between the capsule and the menu it opens.
    property real menuGap: 0
    property Component leading: null
    property bool showsLeading: leading !== null
    property string symbol
    property real symbolSize: 12
    property string title
    property real titleMaximumWidth: Number.POSITIVE_INFINITY
    property int titleElide: Text.ElideRight
    property color tint: Theme.text
    property color chevronColor: Theme.tertiaryText
    property color fill: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
    // For names and tests: the symbol and the title as drawn.
    readonly property alias symbolIcon: symbolIcon
    readonly property alias titleLabel: titleLabel

    // Reached with Tab; a click leaves the keyboard where it was (in the composer).
    focusPolicy: Qt.TabFocus
    spacing: 5
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        radius: height / 2
        color: root.fill
        FocusRing { control: root }
    }

    contentItem: RowLayout {
        spacing: root.spacing
        Loader {
            active: root.leading !== null && root.showsLeading
            visible: root.showsLeading
            sourceComponent: root.leading
        }
        Icon {
            id: symbolIcon
            visible: root.symbol.length > 0
            symbol: root.symbol
            color: root.tint
            Accessible.ignored: true
            Layout.preferredWidth: root.symbolSize
            Layout.preferredHeight: root.symbolSize
        }
        Label {
            id: titleLabel
            // Names (a model's, a folder's) are shown as they are, never read as markup.
            text: root.title
            textFormat: Text.PlainText
            color: root.tint
            font.pixelSize: 11
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: root.titleElide
            // Shortened (elided) only when the capsule is given less than it asks for; whole
            // pixels, as the layout rounds a fraction away and would cut the last letter.
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.min(root.titleMaximumWidth, Math.ceil(implicitWidth))
        }
        Icon {
            symbol: "chevron.down"
            color: root.chevronColor
            Accessible.ignored: true
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
        }
    }

    onClicked: {
        if (!menu && menuComponent)
            menu = menuComponent.createObject(root)
        if (menu)
            menu.popup(root, 0, root.height + menuGap)
    }
}
