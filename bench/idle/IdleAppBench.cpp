// The real application left alone with a conversation open, on a private X display with the
// software renderer (every frame drawn on the main thread): first while another program's window
// has the focus, then while the app's own settings window has it, then while its main window is
// active with the chat mascot shown. For each it counts
// the frames the main window drew and the main thread's and the process's CPU over the whole
// time (60 s unless --seconds says otherwise), and the resident memory 10 s in and at the end.
// Targets: inactive, 0 frames, <= 1 ms CPU a second and the memory flat after the first 10 s;
// active, the main thread <= 1% of a core and <= 120 MB at the end.
//
// bench_idle [--seconds 60]
// (bench_idle --seed <home> <messages> <provider URL> is its own helper that fills a store.)

#include "AppPaths.h"
#include "RealWindow.h"

#include "../chat/AppBenchProcess.h"
#include "../chat/ChatBenchStore.h"
#include "FakeHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace halvern;
using namespace halvern::test;

namespace {

// What the probe says about the main window's frames and the CPU so far.
struct Counters {
    double frames = -1;
    double mainCpuMs = 0;
    double processCpuMs = 0;
};

Counters counters(const RunningApp &app)
{
    const QJsonObject report = QJsonDocument::fromJson(app.probeRequest("frames")).object();
    Counters out;
    for (const QJsonValue &window : report.value("windows").toArray())
        if (window.toObject().value("name").toString() == u"mainWindow")
            out.frames = window.toObject().value("frames").toDouble();
    out.mainCpuMs = report.value("mainThreadCpuNs").toDouble() / 1e6;
    out.processCpuMs = report.value("processCpuNs").toDouble() / 1e6;
    return out;
}

bool mainWindowActive(const RunningApp &app)
{
    for (const QJsonValue &window : app.windows())
        if (window.toObject().value("name").toString() == u"mainWindow")
            return window.toObject().value("active").toBool();
    return false;
}

struct Phase {
    double frames = 0;
    double mainCpuPerSecond = 0;
    double processCpuPerSecond = 0;
    double rssAt10 = 0;
    double rssAtEnd = 0;
};

// Leaves the app alone for `seconds`, looking only at its counters and memory.
Phase idle(const RunningApp &app, int seconds)
{
    const Counters from = counters(app);
    QElapsedTimer clock;
    clock.start();
    Phase phase;
    QTest::qWait(std::min(seconds, 10) * 1000);
    phase.rssAt10 = bench::residentMegabytes(app.processId());
    QTest::qWait(std::max(0, seconds - 10) * 1000);
    const Counters to = counters(app);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    phase.rssAtEnd = bench::residentMegabytes(app.processId());
    phase.frames = to.frames - from.frames;
    phase.mainCpuPerSecond = (to.mainCpuMs - from.mainCpuMs) / elapsed;
    phase.processCpuPerSecond = (to.processCpuMs - from.processCpuMs) / elapsed;
    return phase;
}

int run(int seconds)
{
    XDesktop desktop;
    if (const QString failure = desktop.start(1440, 900); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_idle: SKIPPED: %s\n", qPrintable(failure));
        return 0; // no display tools: nothing to measure here
    }
    fakes::FakeHttpServer server;
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
    QTemporaryDir home;
    if (!bench::fillStore(home.path(), 40, server.baseUrl() + QStringLiteral("/v1"))) {
        std::printf("bench_idle: FAILED (the store could not be filled)\n");
        return 1;
    }

    QTemporaryDir probeDir;
    RunningApp app;
    QStringList environment = privateHome(home.path());
    environment << QStringLiteral("QT_QUICK_BACKEND=software") << QStringLiteral("QSG_RENDER_LOOP=basic");
    const QString program = qEnvironmentVariable("HALVERN_BENCH_APP", halvern::test::applicationPath());
    if (const QString failure = app.start(program, desktop.display(), environment, probeDir.filePath(QStringLiteral("probe")));
        !failure.isEmpty()) {
        std::printf("bench_idle: FAILED (%s)\n", qPrintable(failure));
        return 1;
    }
    const auto row = app.waitFor([&] { return app.findText(bench::chatBenchTitle); }, 30000);
    if (!row) {
        std::printf("bench_idle: FAILED (no conversation row)\n");
        return 1;
    }
    desktop.click(row->centre());
    if (!app.waitForName(QStringLiteral("composerField"), {}, 20000) || !app.waitUntilActive(QStringLiteral("mainWindow"))) {
        std::printf("bench_idle: FAILED (the conversation did not open in the active window)\n");
        return 1;
    }
    const bool mascotShown = app.find(QStringLiteral("chatMascot")).has_value();

    // Another window takes the focus, as when the user works elsewhere.
    QProcess other;
    QProcessEnvironment otherEnvironment = QProcessEnvironment::systemEnvironment();
    otherEnvironment.insert(QStringLiteral("DISPLAY"), desktop.display());
    other.setProcessEnvironment(otherEnvironment);
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+1100+700"), QStringLiteral("elsewhere")});
    QDeadlineTimer unfocused(scaledTimeout(15000));
    while (mainWindowActive(app) && !unfocused.hasExpired())
        QTest::qWait(100);
    if (mainWindowActive(app)) {
        std::printf("bench_idle: FAILED (the other window did not take the focus)\n");
        return 1;
    }
    QTest::qWait(2000);
    const Phase inactive = idle(app, seconds);
    other.kill();
    other.waitForFinished(5000);
    desktop.click(row->centre());
    if (!app.waitUntilActive(QStringLiteral("mainWindow"))) {
        std::printf("bench_idle: FAILED (the main window did not become active again)\n");
        return 1;
    }
    // The app stays active, but its main window is behind its own settings window.
    desktop.key(QStringLiteral("ctrl+comma"));
    if (!app.waitUntilActive(QStringLiteral("settingsWindow"))) {
        std::printf("bench_idle: FAILED (the settings window did not take the focus)\n");
        return 1;
    }
    QTest::qWait(2000);
    const Phase behindSettings = idle(app, seconds);
    desktop.key(QStringLiteral("Escape"));
    desktop.click(row->centre());
    if (!app.waitUntilActive(QStringLiteral("mainWindow"))) {
        std::printf("bench_idle: FAILED (the main window did not become active again)\n");
        return 1;
    }
    QTest::qWait(2000);
    const Phase active = idle(app, seconds);
    app.stop();

    auto quiet = [](const Phase &phase) {
        return phase.frames == 0 && phase.processCpuPerSecond <= 1.0 && phase.rssAtEnd - phase.rssAt10 <= 1.0;
    };
    const bool inactiveMet = quiet(inactive) && quiet(behindSettings);
    const bool activeMet = active.mainCpuPerSecond <= 10.0 && active.rssAtEnd <= 120.0;
    std::printf("idle %d s, window not active: %.0f frames (target 0), main thread %.2f ms CPU a second, process %.2f "
                "(target <= 1), RSS %.1f MB at 10 s, %.1f MB at the end (target flat) %s\n",
                seconds, inactive.frames, inactive.mainCpuPerSecond, inactive.processCpuPerSecond, inactive.rssAt10,
                inactive.rssAtEnd, quiet(inactive) ? "ok" : "MISSED");
    std::printf("idle %d s, behind the app's settings window: %.0f frames of the main window (target 0), main thread "
                "%.2f ms CPU a second, process %.2f (target <= 1), RSS %.1f MB at 10 s, %.1f MB at the end %s\n",
                seconds, behindSettings.frames, behindSettings.mainCpuPerSecond, behindSettings.processCpuPerSecond,
                behindSettings.rssAt10, behindSettings.rssAtEnd, quiet(behindSettings) ? "ok" : "MISSED");
    std::printf("idle %d s, window active%s: %.0f frames (%.1f a second), main thread %.2f ms CPU a second (target <= 10), "
                "process %.2f, RSS %.1f MB at 10 s, %.1f MB at the end (target <= 120) %s\n",
                seconds, mascotShown ? ", mascot shown" : ", no mascot shown", active.frames, active.frames / seconds,
                active.mainCpuPerSecond, active.processCpuPerSecond, active.rssAt10, active.rssAtEnd, activeMet ? "ok" : "MISSED");
    return inactiveMet && activeMet ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto code = bench::rerunInPrivateKeyring(args, "bench_idle"))
        return *code;
    if (const auto code = bench::seedIfAsked(args))
        return *code;
    int seconds = 60;
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at > 0 && at + 1 < args.size())
        seconds = std::max(1, args.at(at + 1).toInt());
    return run(seconds);
}
