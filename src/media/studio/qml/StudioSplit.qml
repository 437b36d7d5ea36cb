import QtQuick
import Halvern.Ui

// The form alone below 700 points of width; from 700 on, the form in a column of `formWidth`
// beside the results. The form item is kept across the switch; `studioIsSplit` of its column
// tells the form which layout is in effect.
Item {
    id: split

    property real formWidth: 440
    // Builds the results; made only while split.
    property Component results
    default property alias form: formColumn.data
    readonly property bool isSplit: width >= 700

    Item {
        id: formColumn
        objectName: "formColumn"
        // Read by HiddenWhenSplit inside the form.
        property bool studioIsSplit: split.isSplit
        width: split.isSplit ? split.formWidth : split.width
        height: split.height
    }
    Rectangle {
        objectName: "splitDivider"
        visible: split.isSplit
        x: split.formWidth
        width: 1
        height: split.height
        color: Theme.separator
    }
    Loader {
        objectName: "resultsHost"
        active: split.isSplit
        x: split.formWidth + 1
        width: Math.max(0, split.width - x)
        height: split.height
        sourceComponent: split.results
    }
}
