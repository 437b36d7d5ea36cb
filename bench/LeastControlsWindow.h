#pragma once

#include <QByteArray>

namespace halvern::bench {

// The least window built of Qt Quick Controls that looks like the application's main window (a
// list of rows with a scroll bar, a title, a text area and a button), 1220 x 800, with `extra`
// QML placed over it: what any window of Controls costs before it shows anything of the
// application. The reference of the benchmarks that start the real application.
inline QByteArray leastControlsWindow(const QByteArray &extra = {})
{
    return QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Layouts
        ApplicationWindow {
            width: 1220
            height: 800
            visible: true
            RowLayout {
                anchors.fill: parent
                ListView {
                    Layout.preferredWidth: 260
                    Layout.fillHeight: true
                    model: 30
                    delegate: ItemDelegate { width: 260; text: "Conversation " + index }
                    ScrollBar.vertical: ScrollBar {}
                }
                ColumnLayout {
                    Label { text: "Title"; font.pixelSize: 20 }
                    TextArea { Layout.fillWidth: true; placeholderText: "Message" }
                    Button { text: "Send" }
                }
            }
    )") + extra + "\n}\n";
}

} // namespace halvern::bench
