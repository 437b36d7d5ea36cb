import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The shared pieces side by side, for screen reviews.
Rectangle {
    width: 640
    height: 300
    color: Theme.background

    HeroBackground {
        x: 20; y: 20
        width: 360; height: 200
        cornerRadius: 18
    }
    Column {
        x: 410; y: 24
        spacing: 14
        Row {
            spacing: 10
            SettingsIconTile { systemImage: "text.quote"; color: "orange" }
            Label { text: "Personas"; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
        }
        Row {
            spacing: 8
            Label { text: "Reasoning"; color: Theme.text }
            InfoPopoverButton { title: "Reasoning"; lines: ["Lets the model think first."]; accessibilityLabel: "About reasoning" }
        }
        InfoPopoverContent {
            width: 200
            title: "Context"
            lines: ["The summary replaces older messages.", "Newer messages are sent in full."]
        }
    }
}
