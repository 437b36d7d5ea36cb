// The baseline of the start-up benchmark: a bare Qt Quick window of the main window's size,
// reporting its first frame on standard error the way the application does when asked, then
// quitting.

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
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
