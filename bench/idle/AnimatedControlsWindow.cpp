// The idle benchmark's reference: the least Qt Quick Controls window (see LeastControlsWindow.h)
// with a 64 x 73 rectangle, the chat mascot's size, that changes colour <fps> times a second
// (still with 0). It counts the frames it draws and prints "frames <n>" on standard output for
// every line read on standard input. Run it as the app is run: an X display, the software
// renderer and the basic render loop.
//   idle_reference_window <fps>

#include "LeastControlsWindow.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int fps = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    QQmlApplicationEngine engine;
    engine.loadData(halvern::bench::leastControlsWindow(R"(
        Rectangle {
            property int frame: 0
            x: 1100; y: 690; width: 64; height: 73
            color: Qt.hsla((frame % 18) / 18, 0.5, 0.5, 1)
            Timer {
                interval: )" + QByteArray::number(fps > 0 ? 1000 / fps : 1000) + R"(
                running: )" + (fps > 0 ? "true" : "false") + R"(
                repeat: true
                onTriggered: parent.frame++
            }
        }
    )"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    qint64 frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&frames, &app] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
            return;
        }
        std::printf("frames %lld\n", static_cast<long long>(frames));
        std::fflush(stdout);
    });
    return app.exec();
}
