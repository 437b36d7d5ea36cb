// The baselines of the start-up benchmark: a bare Qt Quick window of the main window's size or,
// with --controls, the least window built of Qt Quick Controls (a list of rows with a scroll bar,
// a title, a text area and a button), each reporting its first frame on standard error the way
// the application does when asked, then quitting.

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    if (app.arguments().contains(QStringLiteral("--controls")))
        engine.loadData(R"(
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
            }
        )");
    else
        engine.loadData(R"(
            import QtQuick
            Window {
                width: 1220
                height: 800
                visible: true
                Rectangle { anchors.fill: parent; color: "white" }
            }
        )");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        long rss = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    rss = line.mid(6).trimmed().split(' ').value(0).toLong();
        std::fprintf(stderr, "halvern-first-frame rss_kb=%ld\n", rss);
        std::fflush(stderr);
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    return app.exec();
}
