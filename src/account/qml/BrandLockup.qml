import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The logo and the product name, beside each other on the welcome stage, stacked elsewhere.
Item {
    id: lockup
    property bool stacked: false
    property real logoSize: 34
    property real nameSize: 34

    implicitWidth: lockup.stacked ? Math.max(logo.width, name.implicitWidth) : logo.width + 10 + name.implicitWidth
    implicitHeight: lockup.stacked ? logo.height + 10 + name.implicitHeight : Math.max(logo.height, name.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: name.text

    BrandLogo {
        id: logo
        width: lockup.logoSize
        height: lockup.logoSize
        x: lockup.stacked ? (lockup.width - width) / 2 : 0
        y: lockup.stacked ? 0 : (lockup.height - height) / 2
    }
    Label {
        id: name
        text: Tr.t("DazirodAv", Tr.revision)
        color: Theme.text
        font.pixelSize: lockup.nameSize
        font.weight: Font.Bold
        x: lockup.stacked ? (lockup.width - implicitWidth) / 2 : logo.width + 10
        y: lockup.stacked ? logo.height + 10 : (lockup.height - implicitHeight) / 2
    }
}
