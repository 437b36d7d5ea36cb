// A 200-frame GIF played for two loops in an offscreen window at the file's own timing (20 ms a
// frame): the main thread's CPU time per frame shown (decoding and drawing included, since both
// happen there) and the growth of resident memory from the end of the first loop's first frames
// to the end of the second loop. Targets: under 2 ms per frame; memory flat (only the latest
// frame is held).
//
// bench_media_gif [path/to/frames200.gif]   (QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software)

#include "ui/images/AnimatedGIFImage.h"

#include "Rss.h"
#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

using namespace halvern;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(HALVERN_MEDIA_FIXTURES "/frames200.gif");

    QQuickWindow window;
    window.resize(320, 240);
    auto *gif = new AnimatedGIFImage(window.contentItem());
    gif->setSize(QSizeF(320, 240));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    gif->setUrl(QUrl::fromLocalFile(path));
    gif->startPlayback();

    // Warm up: the first frames allocate the decoder and the window's buffers.
    QElapsedTimer warm;
    warm.start();
    while (gif->framesShown() < 10 && warm.elapsed() < 5000)
        QTest::qWait(5);
    if (gif->framesShown() < 10) {
        std::printf("the GIF did not play: %s\n", qPrintable(path));
        return 1;
    }
    const long rssStart = bench::residentKiB();
    const int framesStart = gif->framesShown();
    const double cpuStart = bench::threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    // Two loops of 200 frames at 20 ms.
    while (gif->framesShown() - framesStart < 400 && wall.elapsed() < 20000)
        QTest::qWait(5);
    const double cpu = bench::threadCpuMs() - cpuStart;
    const int frames = gif->framesShown() - framesStart;
    const long rssEnd = bench::residentKiB();

    std::printf("frames shown: %d in %.1f s\n", frames, wall.elapsed() / 1000.0);
    std::printf("main-thread CPU per frame: %.3f ms (target < 2 ms)\n", frames ? cpu / frames : 0.0);
    std::printf("resident memory: %ld KiB -> %ld KiB, growth %ld KiB\n", rssStart, rssEnd, rssEnd - rssStart);
    std::printf("decoders alive: %d (one run)\n", AnimatedGIFImage::liveRuns());
    return 0;
}
