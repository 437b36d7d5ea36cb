#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLatin1Char>
#include <QLatin1String>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace halvern::bench {

// Draws offscreen with the software renderer, so a run measures what a window without a GPU pays:
// every frame is drawn on the main thread. With HALVERN_BENCH_WINDOW=1 the run draws in a window
// on $DISPLAY the way the app does on a desktop with OpenGL (the scene drawn on its own thread),
// and measures the main thread as a user's app has it.
inline void chooseDrawingPath()
{
    if (qgetenv("HALVERN_BENCH_WINDOW") == "1") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

// Points HOME and the XDG folders into `home`, so a run neither reads nor writes the user's data,
// and chooses the drawing path.
inline void usePrivateOffscreenHome(const QTemporaryDir &home)
{
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    chooseDrawingPath();
}

// Waits for the next drawn frame of the window; false after 5 s without one. The wait blocks in
// the event loop, so the main thread's CPU time counts what the frame cost, not the waiting.
inline bool waitForFrame(QQuickWindow &window)
{
    QEventLoop loop;
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    // A timer that ends with the wait: a pending single-shot timer per frame would pile up in
    // the thread's timer list and make every timer the app starts cost more than it does.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(5000);
    window.update();
    if (!swapped)
        loop.exec();
    QObject::disconnect(connection);
    return swapped;
}

// Mean, median, 95th percentile and largest of a run's samples (all 0 without samples).
struct Spread {
    int count = 0;
    double mean = 0, p50 = 0, p95 = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> samples)
{
    Spread out;
    out.count = int(samples.size());
    if (samples.empty())
        return out;
    double sum = 0;
    for (double s : samples)
        sum += s;
    std::sort(samples.begin(), samples.end());
    out.mean = sum / samples.size();
    out.p50 = samples[samples.size() / 2];
    out.p95 = samples[std::min(samples.size() - 1, size_t(samples.size() * 0.95))];
    out.max = samples.back();
    return out;
}

} // namespace halvern::bench
