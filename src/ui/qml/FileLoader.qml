import QtQuick

// Makes its item from `file` with the initial `properties` (Qt.binding values bind) while it
// is active, whether it is active from the start or turns so later. Named by its file, the
// item's screens are read only when first shown, not with the screen that holds the loader.
// Without a file it is a plain loader of its `sourceComponent`.
Loader {
    property url file
    property var properties: ({})

    // Set once: a loader made active again makes its item from the same file and values.
    function load() {
        if (active && file.toString() !== "" && source.toString() === "")
            setSource(file, properties)
    }
    onActiveChanged: load()
    Component.onCompleted: load()
}
