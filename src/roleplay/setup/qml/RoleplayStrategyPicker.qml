import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The reply strategy menu, its five strategies in their order, by raw value.
RowLayout {
    id: picker
    property string current
    signal chosen(string raw)

    readonly property var strategies: [
        { raw: "smart", key: "roleplay.strategy.smart" },
        { raw: "all", key: "roleplay.strategy.all" },
        { raw: "round-robin", key: "roleplay.strategy.roundRobin" },
        { raw: "random", key: "roleplay.strategy.random" },
        { raw: "manual", key: "roleplay.strategy.manual" }
    ]

    Label {
        Layout.fillWidth: true
        text: Tr.t("roleplay.setup.strategy", Tr.revision)
        color: Theme.text
    }
    ComboBox {
        Layout.preferredWidth: 220
        model: picker.strategies.map(s => Tr.t(s.key, Tr.revision))
        currentIndex: picker.strategies.findIndex(s => s.raw === picker.current)
        onActivated: index => picker.chosen(picker.strategies[index].raw)
    }
}
