// The real application left alone with a conversation open, on a private X display with the
// software renderer (every frame drawn on the main thread): first while another program's window
// has the focus, then while the app's own settings window has it, then while its main window is
// active with the chat mascot shown. The conversation holds 1,000 messages. For each it counts
// the frames the main window drew and the main thread's and the process's CPU over the whole
// time (60 s unless --seconds says otherwise), and the resident memory 10, 30 and 60 s in.
// Then, on the same display, the reference: the least Qt Quick Controls window with a rectangle
// of the mascot's size (64 x 73) changing at the rate the mascot drew, measured the same way.
// Targets: inactive, 0 frames, <= 1 ms CPU a second and the memory flat after the first 10 s;
// active, the main thread <= 1.1x the reference's, <= 110 MB and flat after the first 10 s.
//
// bench_idle [--seconds 60]
// (bench_idle --seed <home> <messages> <provider URL> is its own helper that fills a store.)

#include "AppPaths.h"
#include "RealWindow.h"

#include "../chat/AppBenchProcess.h"
#include "../chat/ChatBenchStore.h"
#include "FakeHttpServer.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;

namespace {

// The open conversation's past messages: a long one, as a user's real history holds.
constexpr int conversationMessages = 1'000;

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

// The moments the resident memory is read, in seconds from a phase's start (those past its end
// are left out; the end always counts).
constexpr int rssMarks[] = {10, 30};

struct Phase {
    double frames = 0;
    double mainCpuPerSecond = 0;
    double processCpuPerSecond = 0;
    // The resident memory at each mark and at the end, in MB.
    QList<int> rssSeconds;
    QList<double> rss;
    double rssAt10() const { return rss.value(0); }
    double rssAtEnd() const { return rss.value(rss.size() - 1); }
    bool flat() const { return rssAtEnd() - rssAt10() <= 1.0; }
    QString rssText() const
    {
        QStringList parts;
        for (qsizetype i = 0; i < rss.size(); ++i)
            parts << QStringLiteral("%1 MB at %2 s").arg(rss[i], 0, 'f', 1).arg(rssSeconds[i]);
        return parts.join(QStringLiteral(", "));
    }
};

// Waits `seconds` and reads the memory of `pid` at the marks meanwhile.
void sampleMemory(qint64 pid, int seconds, Phase &phase)
{
    int waited = 0;
    for (int mark : rssMarks) {
        if (mark >= seconds)
            break;
        QTest::qWait((mark - waited) * 1000);
        waited = mark;
        phase.rssSeconds << mark;
        phase.rss << bench::residentMegabytes(pid);
    }
    QTest::qWait((seconds - waited) * 1000);
}

// Leaves the app alone for `seconds`, looking only at its counters and memory.
Phase idle(const RunningApp &app, int seconds)
{
    const Counters from = counters(app);
    QElapsedTimer clock;
    clock.start();
    Phase phase;
    sampleMemory(app.processId(), seconds, phase);
    const Counters to = counters(app);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    phase.rssSeconds << seconds;
    phase.rss << bench::residentMegabytes(app.processId());
    phase.frames = to.frames - from.frames;
    phase.mainCpuPerSecond = (to.mainCpuMs - from.mainCpuMs) / elapsed;
    phase.processCpuPerSecond = (to.processCpuMs - from.processCpuMs) / elapsed;
    return phase;
}

double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // utime and stime, the 14th and 15th fields, after the command in parentheses.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The reference window's frame count, asked over its standard input.
double referenceFrames(QProcess &reference)
{
    reference.readAllStandardOutput();
    reference.write("frames\n");
    QDeadlineTimer answer(scaledTimeout(5000));
    QByteArray line;
    while (!line.endsWith('\n') && !answer.hasExpired() && reference.waitForReadyRead(int(answer.remainingTime())))
        line += reference.readAllStandardOutput();
    return line.startsWith("frames ") ? line.mid(7).trimmed().toDouble() : -1;
}

// The least Controls window with a 64 x 73 rectangle changing `fps` times a second, on
// `display` as the app ran there, measured like the app's active phase; none when it did not run.
std::optional<Phase> reference(const QString &display, int fps, int seconds)
{
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(HALVERN_REFERENCE_WINDOW), {QString::number(fps)});
    auto stop = qScopeGuard([&window] {
        window.closeWriteChannel();
        if (!window.waitForFinished(5000)) {
            window.kill();
            window.waitForFinished();
        }
    });
    if (!window.waitForStarted(10000))
        return std::nullopt;
    // Shown and drawing, then settled as the app was before each phase.
    QDeadlineTimer shown(scaledTimeout(15000));
    while (referenceFrames(window) <= 0 && !shown.hasExpired())
        QTest::qWait(100);
    QTest::qWait(2000);
    const qint64 pid = window.processId();
    const double framesFrom = referenceFrames(window);
    const double mainFrom = bench::mainThreadCpuMs(pid);
    const double processFrom = processCpuMs(pid);
    if (framesFrom <= 0)
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    Phase phase;
    sampleMemory(pid, seconds, phase);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    phase.frames = referenceFrames(window) - framesFrom;
    phase.mainCpuPerSecond = (bench::mainThreadCpuMs(pid) - mainFrom) / elapsed;
    phase.processCpuPerSecond = (processCpuMs(pid) - processFrom) / elapsed;
    phase.rssSeconds << seconds;
    phase.rss << bench::residentMegabytes(pid);
    return phase;
}

// The app started again on the same store and display with `environment` added, its
// conversation opened in the active window and left alone for `seconds`; none when a step failed.
std::optional<Phase> launchedIdle(const XDesktop &desktop, const QString &home, const QStringList &environment,
                                  int seconds, const QString &probe)
{
    RunningApp app;
    const QString program = qEnvironmentVariable("HALVERN_BENCH_APP", halvern::test::applicationPath());
    if (!app.start(program, desktop.display(), privateHome(home) + environment, probe).isEmpty())
        return std::nullopt;
    const auto row = app.waitFor([&] { return app.findText(bench::chatBenchTitle); }, 30000);
    if (!row)
        return std::nullopt;
    desktop.click(row->centre());
    if (!app.waitForName(QStringLiteral("composerField"), {}, 20000) || !app.waitUntilActive(QStringLiteral("mainWindow")))
        return std::nullopt;
    QTest::qWait(2000);
    const Phase phase = idle(app, seconds);
    app.stop();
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
    if (!bench::fillStore(home.path(), conversationMessages, server.baseUrl() + QStringLiteral("/v1"))) {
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
    // The reference draws at the rate the mascot drew (a repeated cell draws no frame).
    const int mascotRate = std::max(1, int(std::lround(active.frames / seconds)));
    const std::optional<Phase> least = reference(desktop.display(), mascotRate, seconds);
    if (!least) {
        std::printf("bench_idle: FAILED (the reference window did not run)\n");
        return 1;
    }

    // As a user launches it, no backend named: on this display (Xvfb, no GPU) OpenGL is a
    // software rasterizer, which the app should not draw with. Beside it, OpenGL named, as Qt
    // picks it when nothing else decides.
    const std::optional<Phase> asLaunched = launchedIdle(desktop, home.path(), {}, seconds, probeDir.filePath(QStringLiteral("launched")));
    const std::optional<Phase> openGL = launchedIdle(desktop, home.path(), {QStringLiteral("QSG_RHI_BACKEND=opengl")}, seconds,
                                                     probeDir.filePath(QStringLiteral("opengl")));
    if (!asLaunched || !openGL) {
        std::printf("bench_idle: FAILED (the app launched without a backend named did not open its conversation)\n");
        return 1;
    }

    auto quiet = [](const Phase &phase) {
        return phase.frames == 0 && phase.processCpuPerSecond <= 1.0 && phase.flat();
    };
    const bool inactiveMet = quiet(inactive) && quiet(behindSettings);
    const double cpuRatio = least->mainCpuPerSecond > 0 ? active.mainCpuPerSecond / least->mainCpuPerSecond : 0;
    const bool activeMet = cpuRatio <= 1.1 && active.rssAtEnd() <= 110.0 && active.flat();
    std::printf("idle %d s with a %d-message conversation open, window not active: %.0f frames (target 0), main thread "
                "%.2f ms CPU a second, process %.2f (target <= 1), RSS %s (target flat) %s\n",
                seconds, conversationMessages, inactive.frames, inactive.mainCpuPerSecond, inactive.processCpuPerSecond,
                qPrintable(inactive.rssText()), quiet(inactive) ? "ok" : "MISSED");
    std::printf("idle %d s, behind the app's settings window: %.0f frames of the main window (target 0), main thread "
                "%.2f ms CPU a second, process %.2f (target <= 1), RSS %s %s\n",
                seconds, behindSettings.frames, behindSettings.mainCpuPerSecond, behindSettings.processCpuPerSecond,
                qPrintable(behindSettings.rssText()), quiet(behindSettings) ? "ok" : "MISSED");
    std::printf("idle %d s, window active%s: %.0f frames (%.1f a second), main thread %.2f ms CPU a second, "
                "process %.2f, RSS %s\n",
                seconds, mascotShown ? ", mascot shown" : ", no mascot shown", active.frames, active.frames / seconds,
                active.mainCpuPerSecond, active.processCpuPerSecond, qPrintable(active.rssText()));
    std::printf("reference %d s, the least Controls window with a 64x73 rectangle changing %d times a second: %.0f frames "
                "(%.1f a second), main thread %.2f ms CPU a second, process %.2f, RSS %s\n",
                seconds, mascotRate, least->frames, least->frames / seconds, least->mainCpuPerSecond,
                least->processCpuPerSecond, qPrintable(least->rssText()));
    std::printf("idle %d s, window active against the reference: main thread %.2f x (target <= 1.1), RSS %.1f MB at the "
                "end, %.2f x (target <= 110 MB), %+.1f MB after 10 s (target flat) %s\n",
                seconds, cpuRatio, active.rssAtEnd(), active.rssAtEnd() / least->rssAtEnd(),
                active.rssAtEnd() - active.rssAt10(), activeMet ? "ok" : "MISSED");
    // Launched as a user does, it costs about what the software backend costs when named.
    const bool launchedMet = asLaunched->processCpuPerSecond <= 2 * std::max(active.processCpuPerSecond, 5.0);
    std::printf("idle %d s, window active, launched as a user does (no backend named): %.0f frames, main thread %.2f ms "
                "CPU a second, process %.2f (%.1f %% of a core; with the software backend named %.2f, target <= 2 x) %s; "
                "with OpenGL named: process %.2f (%.1f %% of a core)\n",
                seconds, asLaunched->frames, asLaunched->mainCpuPerSecond, asLaunched->processCpuPerSecond,
                asLaunched->processCpuPerSecond / 10, active.processCpuPerSecond, launchedMet ? "ok" : "FAILED",
                openGL->processCpuPerSecond, openGL->processCpuPerSecond / 10);
    return inactiveMet && activeMet && launchedMet ? 0 : 1;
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
