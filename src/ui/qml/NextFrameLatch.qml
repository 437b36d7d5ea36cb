import QtQuick

// Turns `passed` true at the first frame `window` swaps while `armed` holds, and stays so until
// `reset()`: for work a view can leave until after the frame that first shows it.
QtObject {
    id: latch
    property var window: null
    property bool armed: true
    property bool passed: false

    function reset() { passed = false }

    readonly property Connections watch: Connections {
        target: latch.window
        enabled: latch.armed && !latch.passed
        function onFrameSwapped() { latch.passed = true }
    }
}
