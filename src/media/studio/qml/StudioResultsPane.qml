import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The results beside the form: the studio's records in a grid under "studio.recent", or its
// illustration when there are none.
Rectangle {
    id: pane

    property var items: []
    property real minColumn: 220
    // The name of an illustration in resources/images.
    property string illustration
    signal tapped(QtObject record)

    color: Theme.background

    Column {
        objectName: "resultsEmpty"
        visible: pane.items.length === 0
        anchors.centerIn: parent
        spacing: 8
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: pane.illustration.length > 0 ? "qrc:/images/" + pane.illustration + ".svg" : ""
            sourceSize.height: 240
            height: 240
            fillMode: Image.PreserveAspectFit
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("studio.results.empty", Tr.revision)
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }

    ColumnLayout {
        visible: pane.items.length > 0
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Label {
            objectName: "resultsHeading"
            text: Tr.t("studio.recent", Tr.revision)
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        StudioThumbnailGrid {
            objectName: "resultsGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            gap: 14
            items: pane.items
            minColumn: pane.minColumn
            onTapped: record => pane.tapped(record)
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        }
    }
}
