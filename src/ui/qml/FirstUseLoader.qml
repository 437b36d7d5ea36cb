import QtQuick

// Makes its item the first time `when` holds and keeps it from then on: for the sheets and
// alerts that most screens never open, which would otherwise be built with every screen.
Loader {
    property bool when: false
    active: false
    onWhenChanged: if (when) active = true
    Component.onCompleted: if (when) active = true
}
