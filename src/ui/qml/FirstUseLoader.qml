import QtQuick

// Makes its item the first time `when` holds, or `make()` is called, and keeps it from then on:
// for the sheets, alerts and menus that most screens never open, which would otherwise be built
// with every screen. Given a `file` (with initial `properties`; Qt.binding values bind) instead
// of a component, the item's own views are also read only then, not with the screen.
Loader {
    property bool when: false
    property url file
    property var properties: ({})
    active: false
    onWhenChanged: if (when) make()
    Component.onCompleted: if (when) make()

    // The item, made now if it was not yet.
    function make() {
        active = true
        if (file.toString() !== "" && source.toString() === "")
            setSource(file, properties)
        return item
    }
}
