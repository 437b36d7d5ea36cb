import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Media

// The rows of a mode's parameters over a GenerationParameterFormModel: a picker, a switch, a
// slider with its value (and the limit another parameter sets), a number field or a text field
// per parameter. Every change goes straight into the model's values.
ColumnLayout {
    id: root

    // A GenerationParameterFormModel.
    property var form

    spacing: 12

    Repeater {
        model: root.form

        delegate: Loader {
            id: row
            required property int index
            required property string key
            required property string label
            required property string rowKind
            required property string rawValue
            required property var choices
            required property int choiceIndex
            required property bool isOn
            required property double sliderFrom
            required property double sliderTo
            required property double sliderStep
            required property double sliderPosition
            required property string valueText
            required property string limitHint

            objectName: "parameterRow_" + key
            Layout.fillWidth: true
            sourceComponent: rowKind === "select" ? selectRow
                           : rowKind === "bool" ? boolRow
                           : rowKind === "slider" ? sliderRow
                           : rowKind === "number" ? numberRow
                           : textRow

            Component {
                id: selectRow
                RowLayout {
                    spacing: 8
                    Label {
                        text: row.label
                        color: Theme.text
                    }
                    Item { Layout.fillWidth: true }
                    ComboBox {
                        objectName: "picker"
                        model: row.choices
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: row.choiceIndex
                        // A value that is none of the options selects nothing.
                        displayText: row.choiceIndex >= 0 ? currentText : ""
                        Accessible.name: row.label
                        onActivated: index => root.form.setValue(row.key, row.choices[index].value)
                    }
                }
            }

            Component {
                id: boolRow
                ThemedSwitch {
                    objectName: "toggle"
                    leftPadding: 0
                    text: row.label
                    checked: row.isOn
                    onToggled: root.form.setValue(row.key, checked ? "true" : "false")
                }
            }

            Component {
                id: sliderRow
                ColumnLayout {
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: row.label
                            color: Theme.text
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            objectName: "valueText"
                            text: row.valueText
                            color: Theme.secondaryText
                            font.pixelSize: 11
                        }
                    }
                    Slider {
                        objectName: "slider"
                        Layout.fillWidth: true
                        from: row.sliderFrom
                        to: row.sliderTo
                        stepSize: row.sliderStep
                        snapMode: Slider.SnapAlways
                        value: row.sliderPosition
                        Accessible.name: row.label
                        onMoved: root.form.setSliderPosition(row.index, value)
                    }
                    Label {
                        objectName: "limitHint"
                        visible: row.limitHint.length > 0
                        text: row.limitHint
                        color: Theme.secondaryText
                        font.pixelSize: 11
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            Component {
                id: numberRow
                RowLayout {
                    spacing: 8
                    Label {
                        text: row.label
                        color: Theme.text
                    }
                    Item { Layout.fillWidth: true }
                    TextField {
                        objectName: "numberField"
                        Layout.preferredWidth: 110
                        horizontalAlignment: TextInput.AlignRight
                        placeholderText: row.label
                        text: row.rawValue
                        Accessible.name: row.label
                        onTextEdited: root.form.setValue(row.key, text)
                    }
                }
            }

            Component {
                id: textRow
                ColumnLayout {
                    spacing: 4
                    Label {
                        text: row.label
                        color: Theme.text
                    }
                    TextField {
                        objectName: "textField"
                        Layout.fillWidth: true
                        placeholderText: row.label
                        background: null
                        leftPadding: 0
                        text: row.rawValue
                        Accessible.name: row.label
                        onTextEdited: root.form.setValue(row.key, text)
                    }
                }
            }
        }
    }
}
