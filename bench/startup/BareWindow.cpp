// The baselines of the start-up benchmark: a bare Qt Quick window of the main window's size or,
// with --controls, the least window built of Qt Quick Controls (see LeastControlsWindow.h); with
// --controls --items <n>, that window holding n plain items besides, as many as the
// application's first screen has. Each reports its first frame on standard error the way the
// application does when asked, then quits.

#include "LeastControlsWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const QStringList arguments = app.arguments();
    const qsizetype itemsAt = arguments.indexOf(QStringLiteral("--items"));
    const int items = itemsAt > 0 && itemsAt + 1 < arguments.size() ? arguments.at(itemsAt + 1).toInt() : 0;
    if (arguments.contains(QStringLiteral("--controls")))
        engine.loadData(halvern::bench::leastControlsWindow(
            items > 0 ? QByteArray("Item { anchors.fill: parent; Repeater { model: ") + QByteArray::number(items)
                            + " ; Item { x: index % 100; y: index / 100; width: 10; height: 10 } } }"
                      : QByteArray()));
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
