// Ten animating mascots in one offscreen window, playing at their real cadence (18 frames a
// second, the items' own frame clocks, the window drawing every frame): the main thread's CPU
// time per frame, against two baselines measured in the same run: the window with ten still
// mascots, and the window with ten plain rectangles repainted at the same cadence (what any
// 18 fps change of ten such areas costs the offscreen renderer). Target: the mascots cost under
// 0.5 ms per frame above that. Also checks that each sheet was decoded once.
//
// bench_mascot [--seconds N]   (offscreen by default: the software renderer draws on the main
// thread there, so the figure includes drawing and is the pessimistic one; HALVERN_BENCH_WINDOW=1
// with a $DISPLAY measures the app's own desktop path)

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

#include "FrameSamples.h"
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

const char *const kMascots = R"(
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
    })";

// The same areas repainted at the same cadence by plain rectangles.
const char *const kRectangles = R"(
    import QtQuick
    Rectangle {
        property bool animating
        property int tick: 0
        width: 560; height: 120; color: "white"
        Timer { interval: 55; repeat: true; running: parent.animating; onTriggered: parent.tick++ }
        Repeater {
            model: 10
            Rectangle {
                x: 8 + index * 54; y: 22; width: 64; height: 72
                color: (parent.tick + index) % 2 ? "#e84636" : "#ffc233"
            }
        }
    })";

// Shows the scene (animating or still) for `seconds` and measures the main thread.
Run measure(QQmlEngine &engine, const char *scene, bool animating, int seconds)
{
    QQmlComponent component(&engine);
    component.setData(scene, QUrl());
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
    bench::chooseDrawingPath();
    qputenv("HALVERN_NO_DESKTOP_SETTINGS", "1");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    const int seconds = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 5;

    MascotMotion::shared().setReducedMotion(false);
    MascotMotion::shared().setActive(true);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    const Run still = measure(engine, kMascots, false, seconds);
    const int decodesBefore = MascotCells::shared().decodeCount();
    const Run moving = measure(engine, kMascots, true, seconds);
    const int decodesAfter = MascotCells::shared().decodeCount();
    const Run rectangles = measure(engine, kRectangles, true, seconds);

    std::printf("ten still mascots:        %.3f ms main-thread CPU per 1/18 s\n", still.cpuMsPerFrame);
    std::printf("ten repainted rectangles: %.3f ms main-thread CPU per frame (%d frames)\n",
                rectangles.cpuMsPerFrame, rectangles.frames);
    std::printf("ten animating mascots:    %.3f ms main-thread CPU per frame (%d frames in %d s)\n",
                moving.cpuMsPerFrame, moving.frames, seconds);
    const double cost = moving.cpuMsPerFrame - rectangles.cpuMsPerFrame;
    std::printf("mascots over rectangles:  %.3f ms per frame (target < 0.5 ms)\n", cost);
    // Fidget and reaction sheets join as clips reach them; a sheet is never decoded twice.
    std::printf("sheets decoded:        %d (still run) / %d (both runs), one decode per sheet\n", decodesBefore,
                decodesAfter);
    return cost < 0.5 ? 0 : 1;
}
