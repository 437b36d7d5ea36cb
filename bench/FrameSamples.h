#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLatin1Char>
#include <QLatin1String>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace halvern::bench {

// Points HOME and the XDG folders into `home` and draws offscreen with the software renderer,
// so a run neither reads nor writes the user's data and measures what a window without a GPU pays.
inline void usePrivateOffscreenHome(const QTemporaryDir &home)
{
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

// Waits for the next drawn frame of the window; false after 5 s without one.
inline bool waitForFrame(QQuickWindow &window)
{
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    QElapsedTimer timer;
    timer.start();
    while (!swapped && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
