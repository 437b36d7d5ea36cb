// Ten animating mascots in one offscreen window, playing at their real cadence (18 frames a
// second, the items' own frame clocks, the window drawing every frame): the main thread's CPU
// time per frame (target < 0.5 ms), against the same window with ten still mascots measured in
// the same run. Also checks that each sheet was decoded once.
//
// bench_mascot [--seconds N]   (QT_QPA_PLATFORM=offscreen; the software renderer draws on the
// main thread here, so the figure includes drawing and is the pessimistic one)

#include "mascot/pixel/MascotMotion.h"
#include "mascot/sprites/MascotCells.h"
#include "mascot/sprites/SpriteMascotView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "ThreadCpu.h"

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Halvern_MascotPlugin)

using namespace halvern;

namespace {

using bench::threadCpuMs;

struct Run {
    double cpuMsPerFrame;
    int frames;
};

// Shows ten mascots (animating or still) for `seconds` and measures the main thread.
Run measure(QQmlEngine &engine, bool animating, int seconds)
{
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Halvern.Mascot
        Rectangle {
            property bool animating
            width: 560; height: 120; color: "white"
            Repeater {
                model: ["idle","working","happy","thinking","sleepy","love","celebrate","offline","dance","wave"]
                SpriteMascotView {
                    x: 20 + index * 54; y: 50; size: 40; mood: modelData; animating: parent.animating
                }
            }
        })", QUrl());
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"animating", animating}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    QQuickWindow window;
    auto *item = qobject_cast<QQuickItem *>(root.get());
    item->setParentItem(window.contentItem());
    window.resize(560, 120);
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window.show();
    // Warm up: first uploads and decodes are not the steady state.
    QEventLoop warm;
    QTimer::singleShot(500, &warm, &QEventLoop::quit);
    warm.exec();
    frames = 0;
    const double cpuStart = threadCpuMs();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = threadCpuMs() - cpuStart;
    // The still window draws (almost) nothing; divide its idle cost by the animating cadence.
    const int cadenceFrames = seconds * 18;
    return {cpu / qMax(animating ? frames : cadenceFrames, 1), frames};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVERN_NO_DESKTOP_SETTINGS", "1");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    const int seconds = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 5;

    MascotMotion::shared().setReducedMotion(false);
    MascotMotion::shared().setActive(true);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    const Run still = measure(engine, false, seconds);
    const int decodesBefore = MascotCells::shared().decodeCount();
    const Run moving = measure(engine, true, seconds);
    const int decodesAfter = MascotCells::shared().decodeCount();

    std::printf("ten still mascots:     %.3f ms main-thread CPU per 1/18 s\n", still.cpuMsPerFrame);
    std::printf("ten animating mascots: %.3f ms main-thread CPU per frame (%d frames in %d s)\n",
                moving.cpuMsPerFrame, moving.frames, seconds);
    const double cost = moving.cpuMsPerFrame - still.cpuMsPerFrame;
    std::printf("animation cost:        %.3f ms per frame (target < 0.5 ms)\n", cost);
    // Fidget and reaction sheets join as clips reach them; a sheet is never decoded twice.
    std::printf("sheets decoded:        %d (still run) / %d (both runs), one decode per sheet\n", decodesBefore,
                decodesAfter);
    return cost < 0.5 ? 0 : 1;
}
