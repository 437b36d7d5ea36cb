// The media library over 5,000 records (pictures, videos and running jobs) in a real store:
// the time from creating the screen to its first drawn frame (target < 300 ms), and a scripted
// scroll through the whole grid, one step and one drawn frame at a time, measuring the main
// thread's CPU time per frame (target: 95th percentile < 16 ms). Pictures and video stills are
// decoded on the thread pool; the main thread only lays out, binds and draws. As a baseline the
// same grid with plain coloured delegates is scrolled in the same run.
//
// bench_media_library [records] [pixels per step]

#include "media/library/LibraryModel.h"
#include "media/library/MediaStore.h"
#include "model/media/MediaFolder.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include "FrameSamples.h"
#include "ThreadCpu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

// Builds a store and its media files in a temporary home, then sends two QML scenes through one
// measuring lambda: plain rectangles first, the real library view second. The store has to be
// filled, saved and installed as the media context source before either scene loads, because the
// scenes name no store themselves. Each scene gets its own window, while the QML engine and the
// records are shared. The scroll step finds the grid by its object name, so both scenes must offer
// one under the same name.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_MediaPlugin)

using namespace halvern;

namespace {

// Draws `distinct` real JPEGs and then reaches them through `count` links, which keeps the setup
// quick. Entry n of `names` belongs to record n, and the caller relies on that when it indexes the
// list.
QString makePictures(int distinct, const QString &folder, int count, QStringList &names)
{
    QStringList sources;
    for (int i = 0; i < distinct; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 1600, 1200);
        // Hue must stay below 360. With 8 pictures the highest here is 7 * 45 = 315, so a larger
        // `distinct` would need the same wrap as the next line.
        gradient.setColorAt(0, QColor::fromHsv(i * 45, 200, 240));
        gradient.setColorAt(1, QColor::fromHsv((i * 45 + 120) % 360, 160, 60));
        painter.fillRect(image.rect(), gradient);
        for (int k = 0; k < 200; ++k) {
            painter.setPen(QColor::fromHsv((k * 37 + i * 11) % 360, 180, 200));
            painter.drawEllipse(QPoint((k * 7919) % 1600, (k * 104729) % 1200), 20 + k % 60, 15 + k % 50);
        }
        // Painting has to be finished before the image is encoded.
        painter.end();
        const QString path = folder + QStringLiteral("/source-%1.jpg").arg(i);
        image.save(path, "JPEG", 85);
        sources << path;
    }
    // Each record has its own file name, so every tile is its own decode and cache entry.
    for (int n = 0; n < count; ++n) {
        const QString name = QStringLiteral("picture-%1.jpg").arg(n);
        // Sources are handed out in turn: with 8 of them, picture-10.jpg points to source-2.jpg.
        QFile::link(sources[n % distinct], folder + QLatin1Char('/') + name);
        names << name;
    }
    return folder;
}

// Moves the grid by setting its position directly, without a flick or animation, and waits for a
// frame after each move, so every sample belongs to one step.
bench::Spread scrollThrough(QQuickWindow &window, QQuickItem *grid, double step)
{
    std::vector<double> frames;
    QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
    bench::waitForFrame(window);
    const double end = grid->property("contentHeight").toDouble() - grid->height();
    // Running one step past `end` lets the clamped last position be reached. With end 1000 and
    // step 180, y goes 0, 180 … 900, 1080, and the last is drawn at 1000.
    for (double y = 0; y <= end + step; y += step) {
        const double cpu = bench::threadCpuMs();
        // A Flickable with a top margin rests at minus that margin, so the margin is subtracted to
        // make y = 0 the true top. The inner max keeps the position at the top when the content is
        // shorter than the view.
        grid->setProperty("contentY", std::min(y, std::max(0.0, end)) - grid->property("topMargin").toDouble());
        bench::waitForFrame(window);
        frames.push_back(bench::threadCpuMs() - cpu);
    }
    return bench::spreadOf(std::move(frames));
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last: the folder outlives the store opened inside it.
    QTemporaryDir home;
    bench::usePrivateOffscreenHome(home);
    QGuiApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to the minimum, giving 1 record here
    // and a step of 10 pixels below.
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    const double step = argc > 2 ? std::max(10.0, QByteArray(argv[2]).toDouble()) : 180;

    // The store: 60 % pictures, 30 % videos, 10 % running jobs, one minute apart.
    const QString media = mediaDirectory();
    QStringList pictures;
    makePictures(8, media, count, pictures);
    const QString video = QStringLiteral(HALVERN_MEDIA_FIXTURES "/landscape.mp4");
    auto container = ModelContainer::open(home.filePath(QStringLiteral("HalvernLocal.store")), storeSchema());
    std::shared_ptr<ModelContext> context = container->mainContext();
    // Ten days are 14,400 minutes, so the default 5,000 records, one minute apart, all lie in the
    // past.
    const QDateTime start = QDateTime::currentDateTime().addDays(-10);
    for (int n = 0; n < count; ++n) {
        // The last digit of n picks the kind: 0 to 5 picture, 6 to 8 video, 9 running job. Record
        // 27 becomes a video named clip-27.mp4; record 29 is a job and keeps an empty location.
        const int kind = n % 10;
        const bool running = kind == 9;
        const bool isVideo = kind >= 6 && kind < 9;
        QString location;
        if (isVideo) {
            location = QStringLiteral("clip-%1.mp4").arg(n);
            QFile::link(video, media + QLatin1Char('/') + location);
        } else if (!running) {
            location = pictures.at(n);
        }
        context->insert(std::make_unique<GeneratedMediaRecord>(
            QUuid::createUuid(), isVideo || running ? MediaKind::video : MediaKind::image,
            QStringLiteral("Record %1: a harbour at night with boats and lanterns, long exposure").arg(n),
            QStringLiteral("flux-pro"), QStringLiteral("Corvina"), location,
            running ? std::optional<QString>(QStringLiteral("generating")) : std::optional<QString>(QStringLiteral("succeeded")),
            running ? std::optional<QString>(QStringLiteral("Generating… 42 s")) : std::nullopt, std::nullopt,
            start.addSecs(60 * n)));
    }
    if (!context->save()) {
        std::fprintf(stderr, "could not save the store\n");
        return 1;
    }
    installMediaContextSource([context] { return context; });
    {
        // What the screen's model alone costs: the fetch of every record and the first rows.
        const double cpu = bench::threadCpuMs();
        // Lives only in this block, so it is gone before the scenes are timed.
        LibraryModel model(context);
        std::printf("model      %d records listed in %.1f ms main-thread CPU\n", model.rowCount(),
                    bench::threadCpuMs() - cpu);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Returns 0 or 1, which main uses to decide whether to stop with a failure code.
    auto measure = [&](const QByteArray &qml, const char *label, bool library) -> int {
        QQuickWindow window;
        window.resize(1100, 800);
        window.show();
        // An empty frame is drawn before the clock starts, which leaves the window's own creation
        // out of the first-frame time.
        bench::waitForFrame(window);
        QElapsedTimer firstFrame;
        firstFrame.start();
        const double cpuStart = bench::threadCpuMs();
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        // The parent item set below is only the visual parent; this pointer keeps ownership. Being
        // declared after the window, the scene is destroyed before it.
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        // Neither scene sets a size on its root item, so it is given the window's here.
        item->setSize(window.size());
        bench::waitForFrame(window);
        const double firstMs = firstFrame.nsecsElapsed() / 1e6;
        const double firstCpu = bench::threadCpuMs() - cpuStart;
        QQuickItem *grid = item->findChild<QQuickItem *>(QStringLiteral("libraryGrid"));
        if (!grid) {
            std::fprintf(stderr, "no grid\n");
            return 1;
        }
        const bench::Spread scroll = scrollThrough(window, grid, step);
        std::printf("%-10s first frame %7.1f ms (main-thread CPU %6.1f ms) | scroll %5d frames of %.0f px: "
                    "main-thread CPU per frame p50 %5.2f ms, p95 %5.2f ms, max %6.2f ms\n",
                    label, firstMs, firstCpu, scroll.count, step, scroll.p50, scroll.p95, scroll.max);
        // The baseline's delegates load no pictures, so pool activity is reported for the library
        // alone.
        if (library)
            std::printf("%-10s thread pool still busy after the scroll: %d decodes\n", label,
                        QThreadPool::globalInstance()->activeThreadCount());
        return 0;
    };

    // Baseline: the same grid geometry with plain rectangles as delegates.
    const QByteArray baseline = R"(
import QtQuick
import Halvern.Media
Item {
    LibraryModel { id: library }
    GridView {
        objectName: "libraryGrid"
        anchors.fill: parent
        anchors.topMargin: 100
        clip: true
        leftMargin: 16; rightMargin: 16; topMargin: 8
        readonly property real available: width - leftMargin - rightMargin
        readonly property int columns: Math.max(1, Math.floor((available + 12) / 202))
        cellWidth: available / columns
        cellHeight: Math.floor((available + 12) / columns - 12) + 78
        model: library
        delegate: Rectangle { width: GridView.view.cellWidth - 12; height: GridView.view.cellHeight - 16; color: "#ddd"; radius: 14 }
    }
}
)";
    // Going first, the baseline also bears the engine's one-time cost of loading the shared
    // imports. At 1100 pixels wide its grid has floor(1080 / 202) = 5 columns and cells 282 high,
    // so 5,000 records make 282,000 pixels, or about 1,560 steps of 180.
    if (measure(baseline, "baseline", false))
        return 1;
    if (measure("import QtQuick\nimport Halvern.Media\nLibraryView {}\n", "library", true))
        return 1;
    // Replaces the source whose lambda shares ownership of the context, before main's own
    // container and context go away.
    installMediaContextSource({});
    return 0;
}
