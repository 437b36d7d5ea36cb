// The real application streaming long replies. The app binary runs on a private X display with
// the software renderer and a private HOME whose store is filled through the store's own code;
// a loopback provider streams a Markdown reply of 50 KB and of 200 KB (headings, lists, tables,
// code blocks) in small pieces, so the app's own 60 ms ticker sets the update cadence, into a
// conversation of 10 and of 1,000 messages with the sidebar shown. It reports the app's
// main-thread CPU per update, the 200 KB / 50 KB ratio, the worst frame, the memory after the
// stream, and the time and memory of reopening the stored reply in a new start of the app. Beside
// each size it reports a plain Qt Quick list fed the same text at the same cadence (no Markdown),
// what any Qt Quick view of that stream costs here.
//
// bench_chat [--messages 10,1000] [--sizes 50,200]
// HALVERN_BENCH_PERF / HALVERN_BENCH_PERF_REOPEN name files for profiles of the stream / the reopening;
// HALVERN_BENCH_LOG one for what the app wrote while the reply streamed.
// HALVERN_BENCH_APP names another app binary to measure (an earlier build, for before and after).
// (bench_chat --seed <home> <messages> <provider URL> is its own helper that fills a store.)

#include "AppPaths.h"
#include "RealWindow.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ReplyMarkdown.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <optional>
#include <tuple>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString kTitle = QStringLiteral("Benchmark conversation");
const QString kEnd = QStringLiteral("End of the benchmark reply");
constexpr size_t kPieceBytes = 130;
constexpr int kPieceMs = 20;
constexpr double kTickMs = 60;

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

QStringList homeEnvironment(const QString &home)
{
    return {QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache")};
}

// --- The helper run: fills the store of the HOME it was started with -------------------------

QString pastMessage(int i)
{
    if (i % 2 == 0)
        return QStringLiteral("Question %1: how does the loader merge the files in `config/`?").arg(i);
    return QStringLiteral("## Answer %1\nThe loader reads **every** file, merges them in *alphabetical* order and "
                          "reports the first error.\n\n- arrays are replaced\n- objects merge key by key\n")
        .arg(i);
}

int seed(int messages, const QString &providerURL)
{
    UserDefaults::standard().setBool(QStringLiteral("welcome.skipped"), true);
    auto context = DataSpaceStore::shared().container()->mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    auto *provider = context->insert(std::make_unique<ProviderRecord>(
        QUuid::createUuid(), QStringLiteral("Loopback"), ProviderKind::openAI, ProviderCategory::chat, providerURL,
        QList<ModelOption>{ModelOption{QStringLiteral("loop-chat"), QStringLiteral("Loop Chat"), false, false, {}}}, true,
        QStringLiteral("bench-loopback-key"), start));
    try {
        KeychainStore::save(QStringLiteral("sk-loopback"), provider->credentialID());
    } catch (const KeychainError &) {
        std::fprintf(stderr, "bench_chat: the keychain refused the provider's key\n");
        return 1;
    }
    // Other conversations fill the sidebar; the measured one is the newest.
    for (int c = 0; c < 30; ++c) {
        const QDateTime at = start.addSecs(c * 60);
        auto *other = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Earlier chat %1").arg(c), provider->id(), QStringLiteral("loop-chat"),
            QStringLiteral("medium"), QString(), at, at));
        for (int i = 0; i < 4; ++i)
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user,
                                                            pastMessage(i), at.addSecs(i), false, other));
    }
    const QDateTime at = start.addDays(1);
    auto *conversation = context->insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), kTitle, provider->id(), QStringLiteral("loop-chat"), QStringLiteral("medium"), QString(), at, at));
    for (int i = 0; i < messages; ++i)
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user,
                                                        pastMessage(i), at.addSecs(i), false, conversation));
    return context->save() ? 0 : 1;
}

// --- The measuring run ------------------------------------------------------------------------

// CPU time the process's main thread has used, in milliseconds.
double mainThreadCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll().split(' ').value(0).toDouble() / 1e6;
    return 0;
}

double rssMb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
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

struct Figures {
    int messages = 0;
    int kilobytes = 0;
    int updates = 0;
    double cpuPerUpdate = 0;
    double idlePerTick = 0;
    double worstFrame = 0;
    int frames = 0;
    int idleFrames = 0;
    double rssAfterStream = 0;
    double reopenMs = -1;
    double rssAfterReopen = 0;
    // A plain Qt Quick list of the same text at the same cadence (see PlainListWindow.cpp).
    double plainListPerUpdate = -1;
    QString failure;
};

class Bench {
public:
    explicit Bench(XDesktop &desktop) : m_desktop(desktop) {}

    Figures run(int messages, int kilobytes);
    // The main-thread CPU per update of the plain list fed the same reply; measured once per size.
    double plainListPerUpdate(int kilobytes, int updates);

private:
    QString startApp(RunningApp &app, const QString &home);
    bool openConversation(RunningApp &app);
    void xdotool(const QStringList &arguments);

    XDesktop &m_desktop;
    QTemporaryDir m_probeDir;
    int m_launches = 0;
    QHash<int, double> m_plainList;
};

double Bench::plainListPerUpdate(int kilobytes, int updates)
{
    if (const auto known = m_plainList.constFind(kilobytes); known != m_plainList.cend())
        return *known;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HALVERN_PLAIN_LIST),
                  {QString::number(kilobytes), QString::number(kPieceBytes * size_t(kTickMs / kPieceMs)), QString::number(updates)});
    process.waitForFinished(updates * int(kTickMs) + 60000);
    static const QRegularExpression figure(QStringLiteral("cpu_per_update_ms=([0-9.]+)"));
    const QRegularExpressionMatch match = figure.match(QString::fromUtf8(process.readAllStandardOutput()));
    const double perUpdate = match.hasMatch() ? match.captured(1).toDouble() : -1;
    m_plainList.insert(kilobytes, perUpdate);
    return perUpdate;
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
    QStringList environment = homeEnvironment(home);
    environment << QStringLiteral("QT_QUICK_BACKEND=software") << QStringLiteral("QSG_RENDER_LOOP=basic")
                << QStringLiteral("QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true");
    const QString program = qEnvironmentVariable("HALVERN_BENCH_APP", halvern::test::applicationPath());
    const QString failure = app.start(program, m_desktop.display(), environment,
                                      m_probeDir.filePath(QStringLiteral("probe-%1").arg(++m_launches)));
    if (!failure.isEmpty())
        return failure;
    return app.waitForName(QStringLiteral("newChatButton"), {}, 30000) ? QString() : QStringLiteral("no main window");
}

bool Bench::openConversation(RunningApp &app)
{
    const auto row = app.waitFor([&] { return app.findText(kTitle); }, 20000);
    if (!row)
        return false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(row->centre().x())),
             QString::number(qRound(row->centre().y())), QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

Figures Bench::run(int messages, int kilobytes)
{
    Figures figures;
    figures.messages = messages;
    figures.kilobytes = kilobytes;

    // The provider: the reply in small pieces, so the app's ticker decides when it redraws.
    const std::string reply = bench::replyMarkdown(size_t(kilobytes) * 1024);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < reply.size(); at += kPieceBytes)
        pieces.push_back(reply.substr(at, kPieceBytes));
    fakes::ChatScript script;
    script.model = "loop-chat";
    script.text = pieces;
    std::vector<fakes::FakeChunk> chunks;
    for (const std::string &event : fakes::ProviderFake::chatCompletionEvents(script))
        chunks.push_back({event, std::chrono::milliseconds(kPieceMs), {}});
    const double streamMs = double(chunks.size()) * kPieceMs;

    std::atomic<qint64> appPid = 0;
    std::atomic<double> cpuAtRequest = -1;
    std::atomic<qint64> requestAt = 0;
    QElapsedTimer clock;
    clock.start();
    fakes::FakeHttpServer server;
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
    std::atomic<int> requests = 0;
    server.on("POST", "/v1/chat/completions", [&](const fakes::FakeRequest &) {
        // Only the first request is the measured reply; a long reply makes the app summarise the
        // conversation afterwards, which gets a short answer.
        if (requests++ > 0) {
            fakes::ChatScript summary;
            summary.model = "loop-chat";
            summary.text = {"A short summary."};
            return fakes::ProviderFake::chatCompletionsStream(summary);
        }
        cpuAtRequest = mainThreadCpuMs(appPid);
        requestAt = clock.elapsed();
        return fakes::FakeReply::stream(chunks);
    });

    QTemporaryDir home;
    QProcess seeder;
    seeder.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment seedEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : homeEnvironment(home.path()))
        seedEnvironment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    seedEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    seeder.setProcessEnvironment(seedEnvironment);
    seeder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--seed"), home.path(), QString::number(messages), server.baseUrl() + QStringLiteral("/v1")});
    if (!seeder.waitForFinished(120000) || seeder.exitCode() != 0) {
        figures.failure = QStringLiteral("the store could not be filled");
        return figures;
    }

    // --- Stream -----------------------------------------------------------------------------
    {
        RunningApp app;
        if (const QString failure = startApp(app, home.path()); !failure.isEmpty()) {
            figures.failure = failure;
            return figures;
        }
        appPid = app.processId();
        if (!openConversation(app) || !app.waitForName(QStringLiteral("composerField"), {}, 20000)) {
            figures.failure = QStringLiteral("the conversation did not open");
            return figures;
        }
        QTest::qWait(1500);
        // What the open conversation costs with nothing happening, per tick, for comparison.
        app.output(); // the log so far: the idle frames are counted from here
        const double idleFrom = mainThreadCpuMs(appPid);
        QTest::qWait(3000);
        figures.idlePerTick = (mainThreadCpuMs(appPid) - idleFrom) / (3000 / kTickMs);
        figures.idleFrames = framesIn(app.output()).first;
        const auto composer = app.find(QStringLiteral("composerField"));
        m_desktop.click(composer->centre());
        m_desktop.type(QStringLiteral("Go"));
        app.output();
        m_desktop.key(QStringLiteral("Return"));
        QDeadlineTimer requested(20000);
        while (requestAt == 0 && !requested.hasExpired())
            QTest::qWait(5);
        if (requestAt == 0) {
            shoot(app, QStringLiteral("no-request"));
            figures.failure = QStringLiteral("the app sent no request");
            return figures;
        }
        // HALVERN_BENCH_PERF names a file for a profile of the app's main thread over the stream.
        QProcess profiler;
        profile(profiler, qEnvironmentVariable("HALVERN_BENCH_PERF"), appPid, 300, int(streamMs / 1000) - 1);
        // Left alone while the reply streams: the CPU it took over exactly the stream's time,
        // then asked whether the reply is done.
        while (clock.elapsed() < requestAt + qint64(streamMs))
            QTest::qWait(2);
        const double cpuAtEnd = mainThreadCpuMs(appPid);
        profiler.waitForFinished(60000);
        QDeadlineTimer finished(120000);
        bool done = false;
        while (!done && !finished.hasExpired()) {
            QTest::qWait(500);
            done = app.find(QStringLiteral("assistantCopy")).has_value();
        }
        if (!done) {
            figures.failure = QStringLiteral("the reply did not finish");
            return figures;
        }
        figures.updates = int(streamMs / kTickMs);
        figures.cpuPerUpdate = (cpuAtEnd - cpuAtRequest) / figures.updates;
        const QString log = app.output();
        std::tie(figures.frames, figures.worstFrame) = framesIn(log);
        // HALVERN_BENCH_LOG names a file for what the app wrote while the reply streamed.
        if (QFile file(qEnvironmentVariable("HALVERN_BENCH_LOG")); !file.fileName().isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(log.toUtf8());
        QTest::qWait(2000);
        figures.rssAfterStream = rssMb(appPid);
        shoot(app, QStringLiteral("streamed-%1-%2").arg(messages).arg(kilobytes));
        app.stop();
    }
    // Once the app is gone, so the two do not share the processors.
    figures.plainListPerUpdate = plainListPerUpdate(kilobytes, figures.updates);

    // --- Reopen the stored reply in a new start of the app ----------------------------------
    RunningApp app;
    if (const QString failure = startApp(app, home.path()); !failure.isEmpty()) {
        figures.failure = failure;
        return figures;
    }
    QTest::qWait(1500);
    const auto row = app.waitFor([&] { return app.findText(kTitle); }, 20000);
    if (!row) {
        figures.failure = QStringLiteral("no sidebar row to reopen");
        return figures;
    }
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(row->centre().x())),
             QString::number(qRound(row->centre().y()))});
    // HALVERN_BENCH_PERF_REOPEN names a file for a profile of the app's main thread over the
    // three seconds after the click.
    QProcess profiler;
    if (profile(profiler, qEnvironmentVariable("HALVERN_BENCH_PERF_REOPEN"), app.processId(), 1000, 3))
        QTest::qWait(300);
    QElapsedTimer reopen;
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    reopen.start();
    QDeadlineTimer shown(30000);
    while (!shown.hasExpired()) {
        if (app.findText(kEnd)) {
            figures.reopenMs = double(reopen.elapsed());
            break;
        }
        QTest::qWait(10);
    }
    profiler.waitForFinished(60000);
    QTest::qWait(2000);
    figures.rssAfterReopen = rssMb(app.processId());
    shoot(app, QStringLiteral("reopened-%1-%2").arg(messages).arg(kilobytes));
    return figures;
}

QList<int> numbers(const QStringList &args, const QString &name, const QList<int> &fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    QList<int> out;
    for (const QString &part : args.at(at + 1).split(u','))
        out << part.toInt();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The provider's key lives in the Secret Service: the whole run (helper, app) goes into a
    // private session bus with an unlocked keyring of its own.
    if (!qEnvironmentVariableIsSet("HALVERN_BENCH_KEYRING")) {
        qputenv("HALVERN_BENCH_KEYRING", "1");
        QProcess inner;
        inner.setProcessChannelMode(QProcess::ForwardedChannels);
        inner.start(QStringLiteral("dbus-run-session"),
                    QStringList{QStringLiteral("--"), halvern::test::withKeyringPath()} + args);
        if (!inner.waitForStarted(10000)) {
            std::fprintf(stderr, "bench_chat: dbus-run-session is not installed\n");
            return 0;
        }
        inner.waitForFinished(-1);
        return inner.exitCode();
    }
    if (args.size() == 5 && args.at(1) == u"--seed") {
        // Under the application's names, so the store and settings land where the app reads them.
        QCoreApplication::setOrganizationName(QStringLiteral("Osterby"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("osterby.app"));
        QCoreApplication::setApplicationName(QStringLiteral("HalvernAI"));
        return seed(args.at(3).toInt(), args.at(4));
    }

    XDesktop desktop;
    if (const QString failure = desktop.start(1440, 900); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_chat: %s\n", qPrintable(failure));
        return 0; // no display tools: nothing to measure here
    }
    Bench bench(desktop);
    QList<Figures> all;
    for (int messages : numbers(args, QStringLiteral("--messages"), {10, 1000}))
        for (int kilobytes : numbers(args, QStringLiteral("--sizes"), {50, 200})) {
            const Figures f = bench.run(messages, kilobytes);
            if (!f.failure.isEmpty()) {
                std::printf("%5d messages, %3d KB reply: FAILED (%s)\n", messages, kilobytes, qPrintable(f.failure));
                continue;
            }
            std::printf("%5d messages, %3d KB reply: %.2f ms main-thread CPU per update (%d updates; target <= 3 ms "
                        "at 50 KB, <= 4 ms at 200 KB; a plain Qt Quick list of the same text: %.2f ms; idle %.2f ms per tick, %d frames in 3 s), "
                        "%d frames, worst %.0f ms, RSS after the stream %.0f MB (<= 150), "
                        "reopened to the reply's end in %.0f ms (<= 300), RSS %.0f MB (<= 150)\n",
                        f.messages, f.kilobytes, f.cpuPerUpdate, f.updates, f.plainListPerUpdate, f.idlePerTick, f.idleFrames, f.frames,
                        f.worstFrame, f.rssAfterStream, f.reopenMs, f.rssAfterReopen);
            std::fflush(stdout);
            all << f;
        }
    // Total cost of the long reply against the short one (target <= 4.5).
    for (const Figures &big : all)
        for (const Figures &small : all)
            if (big.messages == small.messages && big.kilobytes == 200 && small.kilobytes == 50 && small.cpuPerUpdate > 0)
                std::printf("%5d messages: 200 KB / 50 KB total main-thread CPU = %.2f (target <= 4.5)\n", big.messages,
                            (big.cpuPerUpdate * big.updates) / (small.cpuPerUpdate * small.updates));
    return 0;
}
