// The real application streaming long replies. The app binary runs on a private X display with
// the software renderer and a private HOME whose store is filled through the store's own code;
// a loopback provider streams a Markdown reply of 50 KB and of 200 KB (headings, lists, tables,
// code blocks) in small pieces, so the app's own 60 ms ticker sets the update cadence, into a
// conversation of 10 and of 1,000 messages with the sidebar shown.
//
// Each size runs several trials, alternating with its reference: a plain Qt Quick list fed the
// same text at the same cadence (no Markdown), what any Qt Quick view of that stream costs here.
// A trial reports the app's main-thread CPU per update it really made (its stream ticker's count,
// not the stream's time over the cadence), the frames the window drew over that same span (from
// the key that sends to the stream's end), the worst frame and the memory after the stream, and
// the reopening of the stored reply in a new start of the app: from the press's arrival in the
// app to the first frame that shows the reply's end. Nothing is reported for a trial whose stored
// reply is not exactly the text sent: it prints FAILED, and the run exits non-zero.
//
// bench_chat [--messages 10,1000] [--sizes 50,200] [--trials 3]
// HALVERN_BENCH_PERF / HALVERN_BENCH_PERF_END / HALVERN_BENCH_PERF_REOPEN name files for profiles of the
// stream / the reply's end (its last three seconds and the three after) / the reopening;
// HALVERN_BENCH_LOG one for what the app wrote while the reply streamed.
// HALVERN_BENCH_APP names another app binary to measure (an earlier build, for before and after).
// HALVERN_BENCH_AS_LAUNCHED=1 starts the app as a user does, with no renderer forced (the plain
// list keeps the software one); HALVERN_BENCH_LOOK=dark shows it in the dark palette.
// (bench_chat --seed <home> <messages> <provider URL> is its own helper that fills a store.)

#include "AppPaths.h"
#include "RealWindow.h"

#include "AppBenchProcess.h"
#include "BenchArguments.h"
#include "ChatBenchStore.h"
#include "MainThreadBlocks.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ReplyMarkdown.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <tuple>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString kEnd = QStringLiteral("End of the benchmark reply");
constexpr size_t kPieceBytes = 130;
constexpr int kPieceMs = 20;
constexpr int kTickMs = 60;
// The main thread's longest block while a reply streams: one frame at 60 Hz, so no save or
// layout ever holds up the next frame or a key press.
constexpr double kLongestBlockTargetMs = 16;
// Reopening a stored reply, from the press on its row to the frame that shows its end.
constexpr double kReopenTargetMs = 100;

// HALVERN_BENCH_SHOTS names a folder for pictures of what the app showed.
void shoot(const RunningApp &app, const QString &name)
{
    if (const QString shots = qEnvironmentVariable("HALVERN_BENCH_SHOTS"); !shots.isEmpty())
        app.grab(QStringLiteral("mainWindow"), shots + u'/' + name + QStringLiteral(".png"));
}

// With a file named, profiles the main thread of process `pid` into it for `seconds` (perf,
// with call stacks); false when none is named.
bool profile(QProcess &profiler, const QString &file, qint64 pid, int frequency, int seconds)
{
    if (file.isEmpty())
        return false;
    profiler.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-F"), QString::number(frequency),
                                            QStringLiteral("--call-graph"), QStringLiteral("dwarf,32768"),
                                            QStringLiteral("-t"), QString::number(pid), QStringLiteral("-o"), file,
                                            QStringLiteral("--"), QStringLiteral("sleep"), QString::number(seconds)});
    return true;
}

// The frames a log of the render loop tells of: how many, and the longest in ms.
std::pair<int, double> framesIn(const QString &log)
{
    static const QRegularExpression frame(QStringLiteral("Frame rendered with '\\w+' renderloop in (\\d+)ms"));
    int count = 0;
    double worst = 0;
    for (auto it = frame.globalMatch(log); it.hasNext(); ++count)
        worst = std::max(worst, it.next().captured(1).toDouble());
    return {count, worst};
}

QJsonObject frameReport(const RunningApp &app)
{
    return QJsonDocument::fromJson(app.probeRequest("frames")).object();
}

// The frames the main window has drawn so far, as a frame report tells; -1 without one.
double mainWindowFrames(const QJsonObject &report)
{
    for (const QJsonValue &window : report.value("windows").toArray())
        if (window.toObject().value("name").toString() == u"mainWindow")
            return window.toObject().value("frames").toDouble();
    return -1;
}

// When the latest mouse press reached the app (CLOCK_MONOTONIC ns); 0 when it reported none. A
// sidebar row opens its conversation on the press, so a frame can show it before the release.
qint64 lastPressNs(const RunningApp &app)
{
    const QJsonArray inputs = QJsonDocument::fromJson(app.probeRequest("latency")).object().value("inputs").toArray();
    for (qsizetype i = inputs.size() - 1; i >= 0; --i)
        if (inputs[i].toObject().value("kind").toString() == u"press")
            return qint64(inputs[i].toObject().value("receivedNs").toDouble());
    return 0;
}

struct Trial {
    int updates = 0;
    double cpuPerUpdate = 0;
    double plainListPerUpdate = -1;
    double plainListFramesPerUpdate = -1;
    double idlePerTick = 0;
    int idleFrames = 0;
    int frames = 0;
    double worstFrame = 0;
    double longestBlockMs = 0;
    double longestEndBlockMs = 0; // from the stream's last piece until the reply is stored and a second more
    double rssAfterStream = 0;
    double reopenMs = -1;
    double rssAfterReopen = 0;
    QString failure;
    // A reopening that failed leaves the stream's figures standing.
    QString reopenFailure;
};

class Bench {
public:
    explicit Bench(XDesktop &desktop) : m_desktop(desktop) {}

    // Fills a store of `messages` for trials of replies of `kilobytes`; empty on success.
    QString prepare(int messages, int kilobytes);
    Trial trial(int number);
    // The main-thread CPU per update of the plain list fed the whole reply at the app's cadence,
    // and the frames it drew per update.
    std::pair<double, double> plainListPerUpdate();

private:
    QString startApp(RunningApp &app, const QString &home);
    bool openConversation(RunningApp &app);
    void xdotool(const QStringList &arguments);
    QString stream(const QString &home, Trial &trial);
    QString reopen(const QString &home, Trial &trial);

    XDesktop &m_desktop;
    QTemporaryDir m_probeDir;
    int m_launches = 0;
    int m_messages = 0;
    int m_kilobytes = 0;
    std::string m_reply;
    std::vector<fakes::FakeChunk> m_chunks;
    std::unique_ptr<QTemporaryDir> m_template;
    std::unique_ptr<fakes::FakeHttpServer> m_server;
    std::atomic<qint64> m_appPid = 0;
    std::atomic<double> m_cpuAtRequest = -1;
    std::atomic<qint64> m_requestAt = 0;
    std::atomic<int> m_requests = 0;
    QElapsedTimer m_clock;
};

QString Bench::prepare(int messages, int kilobytes)
{
    m_messages = messages;
    m_kilobytes = kilobytes;
    // The provider: the reply in small pieces, so the app's ticker decides when it redraws.
    m_reply = bench::replyMarkdown(size_t(kilobytes) * 1024);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < m_reply.size(); at += kPieceBytes)
        pieces.push_back(m_reply.substr(at, kPieceBytes));
    fakes::ChatScript script;
    script.model = "loop-chat";
    script.text = pieces;
    m_chunks.clear();
    for (const std::string &event : fakes::ProviderFake::chatCompletionEvents(script))
        m_chunks.push_back({event, std::chrono::milliseconds(kPieceMs), {}});

    m_clock.start();
    m_server = std::make_unique<fakes::FakeHttpServer>();
    m_server->on("GET", "/v1/models",
                 fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
    m_server->on("POST", "/v1/chat/completions", [this](const fakes::FakeRequest &) {
        // Only the first request of a trial is the measured reply; a long reply makes the app
        // summarise the conversation afterwards, which gets a short answer.
        if (m_requests++ > 0) {
            fakes::ChatScript summary;
            summary.model = "loop-chat";
            summary.text = {"A short summary."};
            return fakes::ProviderFake::chatCompletionsStream(summary);
        }
        m_cpuAtRequest = bench::mainThreadCpuMs(m_appPid);
        m_requestAt = m_clock.elapsed();
        return fakes::FakeReply::stream(m_chunks);
    });

    m_template = std::make_unique<QTemporaryDir>();
    if (!bench::fillStore(m_template->path(), messages, m_server->baseUrl() + QStringLiteral("/v1")))
        return QStringLiteral("the store could not be filled");
    return {};
}

std::pair<double, double> Bench::plainListPerUpdate()
{
    const size_t bytesPerUpdate = kPieceBytes * size_t(kTickMs / kPieceMs);
    const int updates = int((m_reply.size() + bytesPerUpdate - 1) / bytesPerUpdate);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HALVERN_PLAIN_LIST),
                  {QString::number(m_kilobytes), QString::number(bytesPerUpdate), QString::number(updates)});
    process.waitForFinished(updates * kTickMs + 60000);
    static const QRegularExpression figure(QStringLiteral("cpu_per_update_ms=([0-9.]+) frames=([0-9]+)"));
    const QRegularExpressionMatch match = figure.match(QString::fromUtf8(process.readAllStandardOutput()));
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toDouble(), match.captured(2).toDouble() / updates};
}

void Bench::xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(60000);
}

QString Bench::startApp(RunningApp &app, const QString &home)
{
    QStringList environment = privateHome(home);
    if (qEnvironmentVariable("HALVERN_BENCH_AS_LAUNCHED") != u"1")
        environment << QStringLiteral("QT_QUICK_BACKEND=software") << QStringLiteral("QSG_RENDER_LOOP=basic");
    environment << QStringLiteral("QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true");
    if (qEnvironmentVariable("HALVERN_BENCH_LOOK") == u"dark" && !useDarkPalette(home + QStringLiteral("/config"), environment))
        return QStringLiteral("the dark palette could not be set");
    const QString program = qEnvironmentVariable("HALVERN_BENCH_APP", halvern::test::applicationPath());
    const QString failure = app.start(program, m_desktop.display(), environment,
                                      m_probeDir.filePath(QStringLiteral("probe-%1").arg(++m_launches)));
    if (!failure.isEmpty())
        return failure;
    return app.waitForName(QStringLiteral("newChatButton"), {}, 30000) ? QString() : QStringLiteral("no main window");
}

bool Bench::openConversation(RunningApp &app)
{
    const auto row = app.waitFor([&] { return app.findText(bench::chatBenchTitle); }, 20000);
    if (!row)
        return false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(row->centre().x())),
             QString::number(qRound(row->centre().y())), QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

Trial Bench::trial(int number)
{
    Trial trial;
    // The reference first, with the processors to itself.
    std::tie(trial.plainListPerUpdate, trial.plainListFramesPerUpdate) = plainListPerUpdate();
    // Every trial streams into a store as seeded, never into one a trial before has grown.
    QTemporaryDir home;
    if (!bench::copyFolder(m_template->path(), home.path())) {
        trial.failure = QStringLiteral("the seeded store could not be copied");
        return trial;
    }
    if (trial.failure = stream(home.path(), trial); !trial.failure.isEmpty())
        return trial;
    trial.reopenFailure = reopen(home.path(), trial);
    Q_UNUSED(number);
    return trial;
}

QString Bench::stream(const QString &home, Trial &trial)
{
    RunningApp app;
    if (const QString failure = startApp(app, home); !failure.isEmpty())
        return failure;
    m_appPid = app.processId();
    m_requests = 0;
    m_requestAt = 0;
    if (!openConversation(app) || !app.waitForName(QStringLiteral("composerField"), {}, 20000))
        return QStringLiteral("the conversation did not open");
    QTest::qWait(1500);
    // What the open conversation costs with nothing happening, per tick, for comparison.
    app.output(); // the log so far: the idle frames are counted from here
    const double idleFrom = bench::mainThreadCpuMs(m_appPid);
    QTest::qWait(3000);
    trial.idlePerTick = (bench::mainThreadCpuMs(m_appPid) - idleFrom) / (3000.0 / kTickMs);
    trial.idleFrames = framesIn(app.output()).first;
    const auto composer = app.find(QStringLiteral("composerField"));
    if (!composer)
        return QStringLiteral("no composer");
    m_desktop.click(composer->centre());
    m_desktop.type(QStringLiteral("Go"));
    app.output();
    const QJsonObject before = frameReport(app);
    const double ticksBefore = before.value("streamTicks").toDouble(-1);
    const double framesBefore = mainWindowFrames(before);
    m_desktop.key(QStringLiteral("Return"));
    QDeadlineTimer requested(20000);
    while (m_requestAt == 0 && !requested.hasExpired())
        QTest::qWait(5);
    if (m_requestAt == 0) {
        shoot(app, QStringLiteral("no-request"));
        return QStringLiteral("the app sent no request");
    }
    const double streamMs = double(m_chunks.size()) * kPieceMs;
    // HALVERN_BENCH_PERF names a file for a profile of the app's main thread over the stream.
    QProcess profiler;
    profile(profiler, qEnvironmentVariable("HALVERN_BENCH_PERF"), m_appPid, 300, int(streamMs / 1000) - 1);
    bench::MainThreadBlocks blocks(m_appPid);
    // Left alone while the reply streams: the CPU it took over exactly the stream's time, and
    // the updates it made meanwhile.
    QProcess endProfiler;
    bool profilingEnd = false;
    while (m_clock.elapsed() < m_requestAt + qint64(streamMs)) {
        // HALVERN_BENCH_PERF_END names a file for a profile of the reply's end, at a rate that
        // catches a block of a few milliseconds.
        if (!profilingEnd && m_clock.elapsed() >= m_requestAt + qint64(streamMs) - 3000)
            profilingEnd = profile(endProfiler, qEnvironmentVariable("HALVERN_BENCH_PERF_END"), m_appPid, 2000, 6) || true;
        QTest::qWait(2);
    }
    const double cpuAtEnd = bench::mainThreadCpuMs(m_appPid);
    trial.longestBlockMs = blocks.stop();
    // The reply's end: its last save, the list and the sidebar taking the finished message.
    bench::MainThreadBlocks endBlocks(m_appPid);
    const QJsonObject atEnd = frameReport(app);
    const double ticksAtEnd = atEnd.value("streamTicks").toDouble(-1);
    const double framesAtEnd = mainWindowFrames(atEnd);
    profiler.waitForFinished(60000);
    // Done only when the store holds exactly what was sent; the app is not stopped before. A
    // message's text is its text parts, each trimmed at both ends (MessagePart::joinedText).
    const QString sent = QString::fromStdString(m_reply).trimmed();
    QDeadlineTimer finished(scaledTimeout(120000));
    std::optional<QString> stored;
    while (!finished.hasExpired()) {
        stored = bench::storedReply(home, bench::chatBenchTitle);
        if (stored == sent)
            break;
        QTest::qWait(500);
    }
    if (stored != sent) {
        shoot(app, QStringLiteral("unfinished"));
        return QStringLiteral("the stored reply is not the text sent (%1 of %2 characters)")
            .arg(stored ? stored->size() : -1)
            .arg(sent.size());
    }
    QTest::qWait(1000);
    trial.longestEndBlockMs = endBlocks.stop();
    endProfiler.waitForFinished(60000);
    if (ticksBefore < 0 || ticksAtEnd <= ticksBefore)
        return QStringLiteral("the app reported no stream updates");
    trial.updates = int(ticksAtEnd - ticksBefore);
    trial.cpuPerUpdate = (cpuAtEnd - m_cpuAtRequest) / trial.updates;
    if (framesBefore < 0 || framesAtEnd < framesBefore)
        return QStringLiteral("the app reported no frames of its main window");
    // Frames over the same span as the updates and the CPU time: from the key that sends to
    // the stream's end (what the window draws once the reply stands is not an update's).
    trial.frames = int(framesAtEnd - framesBefore);
    const QString log = app.output();
    trial.worstFrame = framesIn(log).second;
    // HALVERN_BENCH_LOG names a file for what the app wrote while the reply streamed.
    if (QFile file(qEnvironmentVariable("HALVERN_BENCH_LOG")); !file.fileName().isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(log.toUtf8());
    QTest::qWait(2000);
    trial.rssAfterStream = bench::residentMegabytes(m_appPid);
    shoot(app, QStringLiteral("streamed-%1-%2").arg(m_messages).arg(m_kilobytes));
    app.stop();
    return {};
}

QString Bench::reopen(const QString &home, Trial &trial)
{
    // The window would show the conversation it had open at once: the click opens it instead.
    if (!bench::forgetOpenConversation(home))
        return QStringLiteral("the preferences could not be rewritten");
    RunningApp app;
    if (const QString failure = startApp(app, home); !failure.isEmpty())
        return failure;
    QTest::qWait(1500);
    const auto row = app.waitFor([&] { return app.findText(bench::chatBenchTitle); }, 20000);
    if (!row)
        return QStringLiteral("no sidebar row to reopen");
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(row->centre().x())),
             QString::number(qRound(row->centre().y()))});
    // HALVERN_BENCH_PERF_REOPEN names a file for a profile of the app's main thread over the
    // three seconds after the click.
    QProcess profiler;
    if (profile(profiler, qEnvironmentVariable("HALVERN_BENCH_PERF_REOPEN"), app.processId(), 1000, 3))
        QTest::qWait(300);
    // The app remembers the first frame that shows the reply's end; the clock runs from the
    // press's arrival in the app, so the time the click takes to get there counts for nothing.
    if (app.probeRequest("watchtext " + kEnd.toUtf8()) != "ok")
        return QStringLiteral("the probe did not take the watch");
    // The window draws at least once meanwhile (the pointer rests on the row): a reply's end seen
    // before the click is no reopening, and what showed it is named.
    QTest::qWait(200);
    if (frameReport(app).value("watchedSwapNs").toDouble() != 0) {
        QStringList holders;
        for (const ProbeItem &item : app.items())
            if (item.text.contains(kEnd))
                holders << QStringLiteral("%1 \"%2\" in %3").arg(item.type, item.name, item.window);
        return QStringLiteral("the reply's end showed before the click (%1)").arg(holders.join(QStringLiteral(", ")));
    }
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QDeadlineTimer shown(scaledTimeout(30000));
    qint64 swapNs = 0;
    while (!shown.hasExpired() && swapNs == 0) {
        QTest::qWait(50);
        swapNs = qint64(frameReport(app).value("watchedSwapNs").toDouble());
    }
    const qint64 clickNs = lastPressNs(app);
    profiler.waitForFinished(60000);
    if (swapNs == 0)
        return QStringLiteral("the reopened reply's end never showed");
    if (clickNs == 0)
        return QStringLiteral("the app reported no press");
    if (swapNs < clickNs)
        return QStringLiteral("the reply's end showed %1 ms before the press").arg(double(clickNs - swapNs) / 1e6, 0, 'f', 1);
    trial.reopenMs = double(swapNs - clickNs) / 1e6;
    QTest::qWait(2000);
    trial.rssAfterReopen = bench::residentMegabytes(app.processId());
    shoot(app, QStringLiteral("reopened-%1-%2").arg(m_messages).arg(m_kilobytes));
    return {};
}

QString joined(const std::vector<double> &values, int decimals)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', decimals);
    return parts.join(QStringLiteral(" / "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto code = bench::rerunInPrivateKeyring(args, "bench_chat"))
        return *code;
    if (const auto code = bench::seedIfAsked(args))
        return *code;

    XDesktop desktop;
    if (const QString failure = desktop.start(1440, 900); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_chat: SKIPPED: %s\n", qPrintable(failure));
        return 0; // no display tools: nothing to measure here
    }
    const int trials = std::max(1, bench::numbers(args, QStringLiteral("--trials"), {3}).value(0));
    Bench bench(desktop);
    bool failed = false;
    // The total main-thread CPU of a stream (per update × updates), per conversation size and reply.
    QHash<QPair<int, int>, double> totals;
    for (int messages : bench::numbers(args, QStringLiteral("--messages"), {10, 1000}))
        for (int kilobytes : bench::numbers(args, QStringLiteral("--sizes"), {50, 200})) {
            if (const QString failure = bench.prepare(messages, kilobytes); !failure.isEmpty()) {
                std::printf("%5d messages, %3d KB reply: FAILED (%s)\n", messages, kilobytes, qPrintable(failure));
                failed = true;
                continue;
            }
            std::vector<double> perUpdate, reference, ratio, reopen, total, blocks;
            int reopenFailures = 0;
            for (int t = 1; t <= trials; ++t) {
                const Trial f = bench.trial(t);
                if (!f.failure.isEmpty()) {
                    std::printf("%5d messages, %3d KB reply, trial %d: FAILED (%s)\n", messages, kilobytes, t, qPrintable(f.failure));
                    std::fflush(stdout);
                    failed = true;
                    continue;
                }
                if (!f.reopenFailure.isEmpty()) {
                    std::printf("%5d messages, %3d KB reply, trial %d: reopening FAILED (%s)\n", messages, kilobytes, t,
                                qPrintable(f.reopenFailure));
                    failed = true;
                }
                std::printf("%5d messages, %3d KB reply, trial %d: %.2f ms main-thread CPU per update over %d updates "
                            "(the plain list, run just before: %.2f ms; ratio %.2f, target <= 2); idle %.2f ms per tick, "
                            "%d frames in 3 s; %d frames (%.2f per update, the plain list %.2f), worst %.0f ms; "
                            "longest main-thread block while streaming %.1f ms (target <= %.0f) %s, at the reply's end "
                            "%.1f ms %s; RSS after the stream "
                            "%.0f MB; reopened from the press to the frame showing the reply's end in %.0f ms (target <= "
                            "%.0f), RSS %.0f MB\n",
                            messages, kilobytes, t, f.cpuPerUpdate, f.updates, f.plainListPerUpdate,
                            f.plainListPerUpdate > 0 ? f.cpuPerUpdate / f.plainListPerUpdate : -1, f.idlePerTick, f.idleFrames,
                            f.frames, f.updates > 0 ? double(f.frames) / f.updates : -1, f.plainListFramesPerUpdate,
                            f.worstFrame, f.longestBlockMs, kLongestBlockTargetMs,
                            f.longestBlockMs <= kLongestBlockTargetMs ? "ok" : "FAILED", f.longestEndBlockMs,
                            f.longestEndBlockMs <= kLongestBlockTargetMs ? "ok" : "FAILED", f.rssAfterStream, f.reopenMs,
                            kReopenTargetMs, f.rssAfterReopen);
                std::fflush(stdout);
                perUpdate.push_back(f.cpuPerUpdate);
                reference.push_back(f.plainListPerUpdate);
                ratio.push_back(f.plainListPerUpdate > 0 ? f.cpuPerUpdate / f.plainListPerUpdate : -1);
                if (f.reopenFailure.isEmpty())
                    reopen.push_back(f.reopenMs);
                else
                    ++reopenFailures;
                total.push_back(f.cpuPerUpdate * f.updates);
                // While it streamed or as it ended, whichever held the thread longer.
                blocks.push_back(std::max(f.longestBlockMs, f.longestEndBlockMs));
            }
            if (perUpdate.empty())
                continue;
            const double worstReopen = reopen.empty() ? -1 : *std::max_element(reopen.begin(), reopen.end());
            // A trial whose reopening could not be timed meets nothing.
            const bool reopenMet = reopenFailures == 0 && worstReopen >= 0 && worstReopen <= kReopenTargetMs;
            const double medianRatio = bench::median(ratio);
            std::printf("%5d messages, %3d KB reply: median %.2f ms per update against the plain list's %.2f ms: "
                        "%.2f x (target <= 2) %s; longest main-thread block, streaming or at the end, %s ms (every trial <= %.0f) %s; "
                        "reopened in %s ms (every trial <= %.0f) %s [%zu trials]\n",
                        messages, kilobytes, bench::median(perUpdate), bench::median(reference), medianRatio,
                        medianRatio > 0 && medianRatio <= 2 ? "ok" : "MISSED", qPrintable(joined(blocks, 1)),
                        kLongestBlockTargetMs, *std::max_element(blocks.begin(), blocks.end()) <= kLongestBlockTargetMs ? "ok" : "FAILED",
                        qPrintable(joined(reopen, 0)), kReopenTargetMs, reopenMet ? "ok" : "MISSED",
                        perUpdate.size());
            std::fflush(stdout);
            totals.insert({messages, kilobytes}, bench::median(total));
        }
    // Total cost of the long reply against the short one (kept within 4.5).
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        if (it.key().second == 200 && totals.value({it.key().first, 50}) > 0)
            std::printf("%5d messages: 200 KB / 50 KB total main-thread CPU = %.2f (kept <= 4.5)\n", it.key().first,
                        it.value() / totals.value({it.key().first, 50}));
    return failed ? 1 : 0;
}
