// 500 thumbnails of 12-megapixel JPEGs decoded at 600 px through the shared loader: the main
// thread's CPU time per thumbnail (asking, receiving, caching; the decoding runs on the thread
// pool). Target: under 0.5 ms each. The pictures are made here in a temporary folder (a few
// distinct 4000 × 3000 JPEGs, reached through 500 links so each is a separate location and a
// real decode), never committed.
//
// bench_media_thumbnails [count]

#include "ui/images/ThumbnailCache.h"

#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <cstdio>

using namespace halvern;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 500;
    QTemporaryDir dir;

    // A few different photos' worth of detail, so the encoder cannot make them trivially small.
    const int distinct = 8;
    QStringList sources;
    for (int i = 0; i < distinct; ++i) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor::fromHsv(i * 40, 200, 240));
        gradient.setColorAt(1, QColor::fromHsv((i * 40 + 120) % 360, 160, 60));
        painter.fillRect(image.rect(), gradient);
        for (int k = 0; k < 400; ++k) {
            painter.setPen(QColor::fromHsv((k * 37 + i * 11) % 360, 180, 200));
            painter.drawEllipse(QPoint((k * 7919) % 4000, (k * 104729) % 3000), 40 + k % 90, 30 + k % 70);
        }
        painter.end();
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        image.save(path, "JPEG", 85);
        sources << path;
    }
    QStringList locations;
    for (int n = 0; n < count; ++n) {
        const QString link = dir.filePath(QStringLiteral("link-%1.jpg").arg(n));
        QFile::link(sources[n % distinct], link);
        locations << link;
    }

    ThumbnailLoader &loader = ThumbnailLoader::shared();
    int finished = 0;
    int found = 0;
    QObject::connect(&loader, &ThumbnailLoader::finished, [&](const QString &, bool ok) {
        ++finished;
        found += ok ? 1 : 0;
    });
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = bench::threadCpuMs();
    for (const QString &location : std::as_const(locations))
        loader.request(location, 600);
    while (finished < count && wall.elapsed() < 600000)
        QTest::qWait(2);
    const double cpu = bench::threadCpuMs() - cpuStart;
    // What the main thread paid while waiting is the event loop's own polling; measure it alone.
    const double idleStart = bench::threadCpuMs();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500)
        QTest::qWait(2);
    const double idleCpuPerMs = (bench::threadCpuMs() - idleStart) / idle.elapsed();
    const double waitCost = idleCpuPerMs * wall.elapsed();

    std::printf("thumbnails: %d of %d found, %.1f s wall on %d pool threads\n", found, count,
                wall.elapsed() / 1000.0, QThreadPool::globalInstance()->maxThreadCount());
    std::printf("main-thread CPU per thumbnail: %.3f ms (idle event-loop polling %.3f ms of it; target < 0.5 ms)\n",
                cpu / count, waitCost / count);
    return found == count ? 0 : 1;
}
