import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The newest records under the form, in a grid that reaches the section's edges.
StudioFormSection {
    id: section

    property var items: []
    property real minColumn: 130
    signal tapped(QtObject record)

    plain: true
    insetTop: 0
    insetBottom: 0
    insetLeading: 0
    insetTrailing: 0
    header: Label {
        text: Tr.t("studio.recent", Tr.revision)
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    StudioThumbnailGrid {
        objectName: "recentGrid"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.ceil(count / columns) * cellHeight
        interactive: false
        items: section.items
        minColumn: section.minColumn
        onTapped: record => section.tapped(record)
    }
}
