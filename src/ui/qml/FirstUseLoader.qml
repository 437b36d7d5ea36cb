import QtQuick

// Makes its item the first time `when` holds, or `make()` is called, and keeps it from then on:
// for the sheets, alerts and menus that most screens never open, which would otherwise be built
// with every screen. Given a `file` (with initial `properties`) instead of a component, the
// item's own views are also read only then, not with the screen.
FileLoader {
    property bool when: false
    active: false
    onWhenChanged: if (when) active = true
    Component.onCompleted: if (when) active = true

    // The item, made now if it was not yet.
    function make() {
        active = true
        return item
    }
}
