// The real application streaming one long code block and one long table, two lines (rows) an
// update, and what an update costs its main thread when the block holds about 30 lines and about
// 3,000. A model writes whole files of thousands of lines in one block: an update must cost what
// it brings, not what the block already holds.
//
// A trial: the app on a private X display with the software renderer, a loopback provider whose
// reply holds the block's first lines in one piece (the app shows it with the line or two after
// it, in one update), then, once the app is idle again, one line every 30 ms (two an update at
// the app's 60 ms ticker).
// Measured over 20 updates in the middle of that stream: the main-thread CPU per update the app
// really made (its stream ticker's count), beside the plain Qt reference the chat benchmark uses
// (a list of `Text` paragraphs fed the same bytes per update, the same block shown before), and
// the longest main-thread block. FAILED when an update at 3,000 costs more than twice one at 30,
// or more than 16 ms.
//
// bench_longblocks [--trials 3] [--sizes 30,3000]
// HALVERN_BENCH_APP names another app binary to measure (an earlier build, for before and after);
// HALVERN_BENCH_PERF a file for a profile of its main thread over the four seconds of the lines;
// HALVERN_BENCH_SHOTS a folder for a picture of each trial's window.

#include "AppPaths.h"
#include "RealWindow.h"

#include "AppBenchProcess.h"
#include "BenchArguments.h"
#include "ChatBenchStore.h"
#include "FakeHttpServer.h"
#include "MainThreadBlocks.h"
#include "ProviderFake.h"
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

using namespace halvern;
using namespace halvern::test;

namespace {

constexpr int kLineMs = 30;
constexpr int kTickMs = 60;
// The stream after the first piece: lines 0–59, measured from line 10 to line 50.
constexpr int kTailLines = 60;
constexpr int kMeasureFrom = 10;
constexpr int kMeasureTo = 50;
constexpr double kUpdateTargetMs = 16;
constexpr double kGrowthTarget = 2;

struct Shape {
    const char *name;
    std::string opening; // what comes before the block's lines
    std::string closing;
    // Line `i` of the block, newline included; every line is as long as the others.
    std::function<std::string(int)> line;
};

std::vector<Shape> shapes()
{
    return {
        {"code block", "Here is the whole file:\n\n```python\n", "```\n\nThat is the file.\n",
         [](int i) {
             return QStringLiteral("    row_%1 = compute(%1, \"a value\", limit=%2)\n")
                 .arg(i, 5, 10, QLatin1Char('0'))
                 .arg(i % 97, 2, 10, QLatin1Char('0'))
                 .toStdString();
         }},
        {"table", "Here is the table:\n\n| Name | Count | Note |\n|---|---:|---|\n", "\nThat is the table.\n",
         [](int i) {
             return QStringLiteral("| item %1 | %2 | the note of row %1 |\n")
                 .arg(i, 5, 10, QLatin1Char('0'))
                 .arg(i * 37 % 100000, 5, 10, QLatin1Char('0'))
                 .toStdString();
         }},
    };
}

struct Figures {
    double perUpdate = -1;
    int updates = 0;
    double longestBlockMs = 0;
    int frames = 0;
    double reference = -1;
    QString failure;
};

class Bench {
public:
    explicit Bench(XDesktop &desktop) : m_desktop(desktop) {}
    QString prepare();
    Figures trial(const Shape &shape, int size);

private:
    double plainListPerUpdate(const std::string &first, const std::string &tail);
    QString startApp(RunningApp &app, const QString &home);

    XDesktop &m_desktop;
    QTemporaryDir m_probeDir;
    int m_launches = 0;
    std::unique_ptr<QTemporaryDir> m_template;
    std::unique_ptr<fakes::FakeHttpServer> m_server;
    std::vector<fakes::FakeChunk> m_chunks;
    std::atomic<int> m_requests = 0;
    std::atomic<int> m_linesSent = 0;
    int m_trials = 0;
};

QString Bench::prepare()
{
    m_server = std::make_unique<fakes::FakeHttpServer>();
    m_server->on("GET", "/v1/models",
                 fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
    m_server->on("POST", "/v1/chat/completions", [this](const fakes::FakeRequest &) {
        // The first request of a trial is the measured reply; any later one (a summary) gets a
        // short answer.
        if (m_requests++ > 0) {
            fakes::ChatScript summary;
            summary.model = "loop-chat";
            summary.text = {"A short summary."};
            return fakes::ProviderFake::chatCompletionsStream(summary);
        }
        return fakes::FakeReply::stream(m_chunks);
    });
    m_template = std::make_unique<QTemporaryDir>();
    if (!bench::fillStore(m_template->path(), 10, m_server->baseUrl() + QStringLiteral("/v1")))
        return QStringLiteral("the store could not be filled");
    return {};
}

QString Bench::startApp(RunningApp &app, const QString &home)
{
    QStringList environment = privateHome(home);
    environment << QStringLiteral("QT_QUICK_BACKEND=software") << QStringLiteral("QSG_RENDER_LOOP=basic");
    const QString program = qEnvironmentVariable("HALVERN_BENCH_APP", halvern::test::applicationPath());
    const QString failure = app.start(program, m_desktop.display(), environment,
                                      m_probeDir.filePath(QStringLiteral("probe-%1").arg(++m_launches)));
    if (!failure.isEmpty())
        return failure;
    return app.waitForName(QStringLiteral("newChatButton"), {}, 30000) ? QString() : QStringLiteral("no main window");
}

double Bench::plainListPerUpdate(const std::string &first, const std::string &tail)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("reply.txt")));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QByteArray::fromStdString(first + tail));
    file.close();
    const qsizetype bytesPerUpdate = qsizetype(tail.size() / kTailLines) * (kTickMs / kLineMs);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    process.setProcessEnvironment(environment);
    // The updates the app is measured over, after as many as it is given before them.
    const int skip = kMeasureFrom * kLineMs / kTickMs;
    const int measured = (kMeasureTo - kMeasureFrom) * kLineMs / kTickMs;
    process.start(QStringLiteral(HALVERN_PLAIN_LIST),
                  {QStringLiteral("--file"), file.fileName(), QString::number(first.size()), QString::number(bytesPerUpdate),
                   QString::number(skip), QString::number(measured)});
    process.waitForFinished(120000);
    static const QRegularExpression figure(QStringLiteral("cpu_per_update_ms=([0-9.]+)"));
    const QRegularExpressionMatch match = figure.match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

Figures Bench::trial(const Shape &shape, int size)
{
    Figures figures;
    // The block's first lines in one piece, so that the measured updates find `size` lines
    // around their middle; then a line at a time.
    const int first = std::max(0, size - (kMeasureFrom + kMeasureTo) / 2);
    std::string head = shape.opening;
    for (int i = 0; i < first; ++i)
        head += shape.line(i);
    std::string tail;
    fakes::ChatScript script;
    script.model = "loop-chat";
    script.text.push_back(head);
    for (int i = 0; i < kTailLines; ++i) {
        script.text.push_back(shape.line(first + i));
        tail += script.text.back();
    }
    script.text.push_back(shape.closing);
    const std::vector<std::string> events = fakes::ProviderFake::chatCompletionEvents(script);
    // A gate once opened stays open: each trial waits at one of its own.
    const std::string gate = "lines-" + std::to_string(++m_trials);
    m_chunks.clear();
    for (size_t i = 0; i < events.size(); ++i) {
        fakes::FakeChunk chunk{events[i], {}, {}, {}};
        // Event 0 opens the message, event 1 is the first piece; the lines after the first wait
        // for the app to have taken it (an event is taken once the next one comes).
        const size_t lineIndex = i >= 2 ? i - 2 : SIZE_MAX;
        if (lineIndex < size_t(kTailLines)) {
            chunk.delay = std::chrono::milliseconds(kLineMs);
            // The app shows the first piece only once a line or two more came: the second line
            // waits for one gate, the rest for another, each opened once the app is idle.
            if (lineIndex == 1)
                chunk.gate = gate + "-first";
            else if (lineIndex == 2)
                chunk.gate = gate;
            chunk.action = [this] { ++m_linesSent; };
        }
        m_chunks.push_back(std::move(chunk));
    }
    figures.reference = plainListPerUpdate(head, tail);

    QTemporaryDir home;
    if (!bench::copyFolder(m_template->path(), home.path())) {
        figures.failure = QStringLiteral("the seeded store could not be copied");
        return figures;
    }
    m_requests = 0;
    m_linesSent = 0;
    RunningApp app;
    if (const QString failure = startApp(app, home.path()); !failure.isEmpty()) {
        figures.failure = failure;
        return figures;
    }
    const qint64 pid = app.processId();
    const auto row = app.waitFor([&] { return app.findText(bench::chatBenchTitle); }, 20000);
    if (!row) {
        figures.failure = QStringLiteral("no conversation to open");
        return figures;
    }
    m_desktop.click(row->centre());
    const auto composer = app.waitForName(QStringLiteral("composerField"), {}, 20000);
    if (!composer) {
        figures.failure = QStringLiteral("the conversation did not open");
        return figures;
    }
    QTest::qWait(1000);
    m_desktop.click(composer->centre());
    m_desktop.type(QStringLiteral("Go"));
    m_desktop.key(QStringLiteral("Return"));
    // Idle: three half seconds in a row in which the main thread ran under 25 ms.
    QDeadlineTimer settled(scaledTimeout(120000));
    const auto waitUntilIdle = [&] {
        for (double before = bench::mainThreadCpuMs(pid), quiet = 0; quiet < 3 && !settled.hasExpired();) {
            QTest::qWait(500);
            const double now = bench::mainThreadCpuMs(pid);
            quiet = m_requests > 0 && now - before < 25 ? quiet + 1 : 0;
            before = now;
        }
    };
    waitUntilIdle();
    m_server->openGate(gate + "-first");
    waitUntilIdle();
    if (m_requests == 0) {
        figures.failure = QStringLiteral("the app sent no request");
        return figures;
    }
    QProcess profiler;
    if (const QString file = qEnvironmentVariable("HALVERN_BENCH_PERF"); !file.isEmpty())
        profiler.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-F"), QStringLiteral("500"), QStringLiteral("--call-graph"), QStringLiteral("dwarf,16384"),
                                                QStringLiteral("-t"), QString::number(pid), QStringLiteral("-o"), file,
                                                QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("4")});
    m_server->openGate(gate);
    // The app's stream updates and the frames its main window drew, so far.
    const auto ticks = [&] {
        const QJsonObject report = QJsonDocument::fromJson(app.probeRequest("frames")).object();
        double frames = -1;
        for (const QJsonValue &window : report.value("windows").toArray())
            if (window.toObject().value("name").toString() == u"mainWindow")
                frames = window.toObject().value("frames").toDouble();
        return std::pair{report.value("streamTicks").toDouble(-1), frames};
    };
    QDeadlineTimer measured(scaledTimeout(60000));
    while (m_linesSent < kMeasureFrom && !measured.hasExpired())
        QTest::qWait(1);
    // The CPU first: a probe the app is too busy to answer at once counts in the span.
    const double cpuFrom = bench::mainThreadCpuMs(pid);
    const auto [ticksFrom, framesFrom] = ticks();
    bench::MainThreadBlocks blocks(pid);
    while (m_linesSent < kMeasureTo && !measured.hasExpired())
        QTest::qWait(1);
    const auto [ticksTo, framesTo] = ticks();
    const double cpuTo = bench::mainThreadCpuMs(pid);
    figures.longestBlockMs = blocks.stop();
    if (!app.isRunning()) {
        figures.failure = QStringLiteral("the app ended: %1").arg(app.output().right(2000));
        return figures;
    }
    if (ticksFrom < 0 || ticksTo <= ticksFrom) {
        figures.failure = QStringLiteral("the app reported no stream updates");
        return figures;
    }
    figures.updates = int(ticksTo - ticksFrom);
    figures.frames = int(framesTo - framesFrom);
    figures.perUpdate = (cpuTo - cpuFrom) / figures.updates;
    if (const QString shots = qEnvironmentVariable("HALVERN_BENCH_SHOTS"); !shots.isEmpty())
        app.grab(QStringLiteral("mainWindow"),
                 shots + QStringLiteral("/longblocks-%1-%2.png").arg(QString::fromLatin1(shape.name).replace(u' ', u'-')).arg(size));
    profiler.waitForFinished(30000);
    app.stop();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto code = bench::rerunInPrivateKeyring(args, "bench_longblocks"))
        return *code;
    if (const auto code = bench::seedIfAsked(args))
        return *code;

    XDesktop desktop;
    if (const QString failure = desktop.start(1440, 900); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_longblocks: SKIPPED: %s\n", qPrintable(failure));
        return 0;
    }
    const int trials = std::max(1, bench::numbers(args, QStringLiteral("--trials"), {3}).value(0));
    const QList<int> sizes = bench::numbers(args, QStringLiteral("--sizes"), {30, 3000});
    Bench bench(desktop);
    if (const QString failure = bench.prepare(); !failure.isEmpty()) {
        std::printf("bench_longblocks: FAILED (%s)\n", qPrintable(failure));
        return 1;
    }
    bool failed = false;
    for (const Shape &shape : shapes()) {
        QMap<int, double> perSize;
        for (int size : sizes) {
            std::vector<double> perUpdate, reference, blocks;
            for (int t = 1; t <= trials; ++t) {
                const Figures f = bench.trial(shape, size);
                if (!f.failure.isEmpty()) {
                    std::printf("%s of %d lines, trial %d: FAILED (%s)\n", shape.name, size, t, qPrintable(f.failure));
                    failed = true;
                    continue;
                }
                std::printf("%s of %d lines, trial %d: %.2f ms main-thread CPU per update over %d updates (the plain "
                            "list: %.2f ms); %.2f frames per update; longest main-thread block %.1f ms\n",
                            shape.name, size, t, f.perUpdate, f.updates, f.reference,
                            f.updates > 0 ? double(f.frames) / f.updates : -1, f.longestBlockMs);
                std::fflush(stdout);
                perUpdate.push_back(f.perUpdate);
                reference.push_back(f.reference);
                blocks.push_back(f.longestBlockMs);
            }
            if (perUpdate.empty())
                continue;
            const double cost = bench::median(perUpdate);
            perSize.insert(size, cost);
            const bool met = cost <= kUpdateTargetMs;
            failed |= !met;
            std::printf("%s of %d lines: median %.2f ms per update (target <= %.0f) %s; the plain list %.2f ms; "
                        "longest block %.1f ms [%zu trials]\n",
                        shape.name, size, cost, kUpdateTargetMs, met ? "ok" : "FAILED", bench::median(reference),
                        *std::max_element(blocks.begin(), blocks.end()), perUpdate.size());
            std::fflush(stdout);
        }
        if (perSize.size() >= 2) {
            const double small = perSize.first();
            const double large = perSize.last();
            const bool met = small > 0 && large <= kGrowthTarget * small;
            failed |= !met;
            std::printf("%s: an update at %d lines costs %.2f x one at %d (target <= %.0f) %s\n", shape.name,
                        perSize.lastKey(), small > 0 ? large / small : -1, perSize.firstKey(), kGrowthTarget,
                        met ? "ok" : "FAILED");
            std::fflush(stdout);
        }
    }
    return failed ? 1 : 0;
}
