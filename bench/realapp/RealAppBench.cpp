// What the user of the real application gets, timed on the real binary in a real window (Xvfb
// and openbox, real input through xdotool, the read-only probe for frame times):
//  - the chat mascot's cost per frame while it animates at its own cadence: the same window
//    with the mascot on, off and on again in one run (target under 0.5 ms per frame for ten
//    mascots, so well under that for the chat's one);
//  - a code-mode conversation whose newest reply changed 1,000 files of 200 lines, from the
//    click on its sidebar row to the first swapped frame that draws the panel's file rows
//    (target under 500 ms).
// A plain timing program: it makes its own private home, runs the loopback provider, walks one
// scripted agent turn through the interface, then grows that reply's journal to 1,000 files.
// The scene graph is the one the environment picks (QT_QUICK_BACKEND=software as in the
// real-window tests, or the default); the report names it.

#include "../codepanel/ThousandFileTurn.h"
#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"

#include "FakeHttpServer.h"
#include "agent/codetools/FileChangeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace halvern;
using namespace halvern::bench;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
constexpr int kMascotSeconds = 10;
constexpr int kOpenRuns = 5;

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Failure {
    QString what;
};

// Unwinds to main, so that the application, the X server and the provider are ended with their
// owners.
[[noreturn]] void fail(const QString &what)
{
    throw Failure{what};
}

void check(const QString &failure)
{
    if (!failure.isEmpty())
        fail(failure);
}

// The probe's timing report.
struct Frames {
    qint64 mainFrames = 0;
    double mainThreadCpuNs = 0;
    double processCpuNs = 0;
    double nowNs = 0;
    double watchedSwapNs = 0;
    QString sceneGraph;
};

Frames frames(const QString &probe)
{
    QJsonObject o;
    // The probe answers on the main thread: it waits while that thread is busy.
    for (int attempt = 0; attempt < 30 && o.isEmpty(); ++attempt)
        o = QJsonDocument::fromJson(askProbe(probe, "frames")).object();
    if (o.isEmpty())
        fail(QStringLiteral("the probe gave no frame report"));
    Frames out;
    for (const QJsonValue &window : o.value("windows").toArray())
        if (window.toObject().value("name").toString() == mainWindow)
            out.mainFrames = qint64(window.toObject().value("frames").toDouble());
    out.mainThreadCpuNs = o.value("mainThreadCpuNs").toDouble();
    out.processCpuNs = o.value("processCpuNs").toDouble();
    out.nowNs = o.value("nowNs").toDouble();
    out.watchedSwapNs = o.value("watchedSwapNs").toDouble();
    out.sceneGraph = o.value("sceneGraph").toString();
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

// The one journal the agent's turn left, grown to 1,000 changed files of the project.
void growJournal(const QString &dataHome, const QString &project)
{
    QString journal;
    QDirIterator it(dataHome, {QStringLiteral("index.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/FileSnapshots/")))
            journal = QFileInfo(path).absolutePath();
    }
    if (journal.isEmpty())
        fail(QStringLiteral("the agent's turn left no journal"));
    std::vector<FileChangeStore::Entry> entries;
    for (int i = 0; i < kFiles; ++i) {
        FileChangeStore::Entry entry;
        entry.path = project + QStringLiteral("/src/module%1/file%2.c").arg(i / 50).arg(i);
        const QByteArray after = sourceFile(i, true);
        writeFile(entry.path, after);
        entry.blob = QStringLiteral("bench%1.orig").arg(i);
        writeFile(journal + u'/' + *entry.blob, sourceFile(i, false));
        entry.postHash = FileChangeStore::sha256Hex(after);
        entries.push_back(entry);
    }
    writeFile(journal + QStringLiteral("/index.json"), FileChangeStore::encodeIndex(entries));
}

class Bench {
public:
    Bench() : m_drive(m_desktop, m_app) {}

    void run()
    {
        serveCodingAgent(m_server);
        check(m_desktop.start(1440, 960));
        m_project = QDir::home().filePath(QStringLiteral("bench-project"));
        writeFile(m_project + QStringLiteral("/notes.txt"), "hello\n");
        start();
        check(m_drive.ensureProvider(m_server.baseUrl()));
        if (!m_drive.clickName(QStringLiteral("newChatButton"), mainWindow))
            fail(QStringLiteral("no New Chat button"));
        check(m_drive.runAgentTurn(QStringLiteral("bench-project"), QStringLiteral("Please change notes.txt")));
        // HALVERN_BENCH_ONLY=panel or =mascot runs one of the two.
        const QString only = qEnvironmentVariable("HALVERN_BENCH_ONLY");
        if (only != u"panel")
            mascotCost();
        m_app.stop();
        if (only == u"mascot")
            return;

        growJournal(qEnvironmentVariable("XDG_DATA_HOME"), m_project);
        start();
        panelOpening();
        m_app.stop();
    }

private:
    XDesktop m_desktop;
    RunningApp m_app;
    AgentTurnDriver m_drive;
    fakes::FakeHttpServer m_server;
    QTemporaryDir m_probes;
    QString m_probe;
    QString m_project;

    void start()
    {
        static int launches = 0;
        m_probe = m_probes.filePath(QStringLiteral("probe-%1").arg(++launches));
        check(m_app.start(halvern::test::applicationPath(), m_desktop.display(), {}, m_probe));
        // A fresh profile opens on the welcome gate.
        if (m_app.waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            m_drive.clickName(QStringLiteral("welcomeSkip"));
        if (!m_app.waitForName(QStringLiteral("newChatButton"), mainWindow))
            fail(QStringLiteral("the main window did not show"));
    }

    // The pointer parked where nothing reacts to it.
    void parkPointer() { hover(m_desktop, QPointF(1430, 950)); }

    struct Window {
        double seconds = 0;
        qint64 frames = 0;
        double mainCpuMs = 0;
        double processCpuMs = 0;
    };

    Window measure(int seconds)
    {
        QTest::qWait(1500); // what a change started settles first
        const Frames before = frames(m_probe);
        QTest::qWait(seconds * 1000);
        const Frames after = frames(m_probe);
        return {(after.nowNs - before.nowNs) / 1e9, after.mainFrames - before.mainFrames,
                (after.mainThreadCpuNs - before.mainThreadCpuNs) / 1e6, (after.processCpuNs - before.processCpuNs) / 1e6};
    }

    void setMascot(bool on)
    {
        m_desktop.key(QStringLiteral("ctrl+comma"));
        if (!m_drive.clickName(QStringLiteral("settingsPane_general"), QStringLiteral("settingsWindow")))
            fail(QStringLiteral("no general settings pane"));
        const auto toggle = m_app.waitForName(QStringLiteral("mascotSwitch"), QStringLiteral("settingsWindow"));
        if (!toggle)
            fail(QStringLiteral("no mascot switch in the general settings"));
        bool checked = false;
        const QJsonObject snapshot = QJsonDocument::fromJson(askProbe(m_probe, "items")).object();
        for (const QJsonValue &value : snapshot.value("items").toArray())
            if (value.toObject().value("name").toString() == u"mascotSwitch")
                checked = value.toObject().value("checked").toBool();
        if (checked != on)
            m_desktop.click(toggle->centre());
        m_desktop.key(QStringLiteral("alt+F4"));
        if (!m_app.waitUntilGone(QStringLiteral("mascotSwitch")))
            fail(QStringLiteral("the settings stayed open"));
        const bool shown = m_app.waitFor([&] { return m_app.find(QStringLiteral("chatMascot"), mainWindow); }, on ? 5000 : 500)
                               .has_value();
        if (shown != on)
            fail(on ? QStringLiteral("the mascot did not come back") : QStringLiteral("the mascot stayed"));
    }

    static void print(const char *label, const Window &w)
    {
        std::printf("  %-26s %6.1f s  %5lld frames (%5.1f fps)  main thread %8.1f ms (%6.3f ms/frame)  process %8.1f ms\n",
                    label, w.seconds, static_cast<long long>(w.frames), w.frames / w.seconds, w.mainCpuMs,
                    w.frames ? w.mainCpuMs / w.frames : 0.0, w.processCpuMs);
    }

    void mascotCost()
    {
        parkPointer();
        std::printf("Chat mascot in the real window (scene graph: %s), the code-mode chat on screen:\n",
                    qPrintable(frames(m_probe).sceneGraph));
        const Window on1 = measure(kMascotSeconds);
        setMascot(false);
        parkPointer();
        const Window off = measure(kMascotSeconds);
        setMascot(true);
        parkPointer();
        const Window on2 = measure(kMascotSeconds);
        print("mascot on", on1);
        print("mascot off", off);
        print("mascot on again", on2);
        // What the mascot adds: the main thread's time per second above the window without it,
        // spread over the frames it causes.
        for (const Window *on : {&on1, &on2}) {
            const double addedMainMsPerS = on->mainCpuMs / on->seconds - off.mainCpuMs / off.seconds;
            const double addedProcessMsPerS = on->processCpuMs / on->seconds - off.processCpuMs / off.seconds;
            const double fps = (on->frames - off.frames * on->seconds / off.seconds) / on->seconds;
            std::printf("  added by the mascot: %.2f ms/s main thread, %.2f ms/s process, %.1f frames/s "
                        "-> %.3f ms main thread per frame (%.3f ms process)\n",
                        addedMainMsPerS, addedProcessMsPerS, fps, fps > 0 ? addedMainMsPerS / fps : 0.0,
                        fps > 0 ? addedProcessMsPerS / fps : 0.0);
        }
    }

    // Until the application's main thread has been idle for half a second (the probe answers on
    // it, so a busy thread also delays the answer).
    void settle()
    {
        QElapsedTimer waited;
        waited.start();
        double before = frames(m_probe).mainThreadCpuNs;
        while (waited.elapsed() < 120000) {
            QTest::qWait(500);
            const double now = frames(m_probe).mainThreadCpuNs;
            if (now - before < 20e6)
                return;
            before = now;
        }
        fail(QStringLiteral("the application never came to rest"));
    }

    std::optional<ProbeItem> conversationRow()
    {
        return m_app.waitFor([&] { return m_app.findText(QStringLiteral("Please change notes"), mainWindow); });
    }

    void panelOpening()
    {
        // The panel shows for this conversation; leave it for a blank chat each time before timing.
        const auto row = conversationRow();
        if (!row)
            fail(QStringLiteral("the conversation is not listed"));
        m_desktop.click(row->centre());
        if (!m_app.waitForName(QStringLiteral("codePanel"), mainWindow, 5000)) {
            if (!m_drive.clickName(QStringLiteral("codePanelToggle"), mainWindow))
                fail(QStringLiteral("no code panel toggle"));
            if (!m_app.waitForName(QStringLiteral("codePanel"), mainWindow))
                fail(QStringLiteral("the code panel did not open"));
        }
        if (!m_app.waitForName(QStringLiteral("fileRow"), mainWindow, 30000))
            fail(QStringLiteral("the panel shows no file rows"));
        std::printf("Code panel of a reply that changed %d files of %d lines (scene graph: %s):\n", kFiles, kLines,
                    qPrintable(frames(m_probe).sceneGraph));
        QList<double> times;
        for (int run = 0; run < kOpenRuns; ++run) {
            const qint64 leaving = monotonicNs();
            if (!m_drive.clickName(QStringLiteral("newChatButton"), mainWindow))
                fail(QStringLiteral("no New Chat button"));
            settle();
            if (m_app.find(QStringLiteral("fileRow"), mainWindow))
                fail(QStringLiteral("the conversation could not be left"));
            std::printf("  (leaving it for a new chat took %.1f ms until the application rested)\n",
                        (monotonicNs() - leaving) / 1e6 - 500);
            settle();
            const auto target = conversationRow();
            if (!target)
                fail(QStringLiteral("the conversation is not listed"));
            hover(m_desktop, target->centre());
            askProbe(m_probe, "watch fileRow");
            const qint64 clicked = monotonicNs();
            // The pointer is already there: a click that moves it first would wait for a move.
            clickInPlace(m_desktop);
            double swapped = 0;
            double listed = 0;
            QElapsedTimer waited;
            waited.start();
            while (swapped == 0 && waited.elapsed() < 60000) {
                QTest::qWait(20);
                swapped = frames(m_probe).watchedSwapNs;
                if (listed == 0 && m_app.find(QStringLiteral("fileRow"), mainWindow))
                    listed = monotonicNs();
            }
            std::printf("  (listed by the probe after %.1f ms)\n", (listed - clicked) / 1e6);
            if (swapped == 0)
                fail(QStringLiteral("no frame drew the file rows"));
            times << (swapped - clicked) / 1e6;
            std::printf("  run %d: click to the first frame with the file rows: %.1f ms\n", run + 1, times.last());
        }
        QList<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  median %.1f ms, best %.1f ms, worst %.1f ms (target under 500 ms)\n", sorted.at(sorted.size() / 2),
                    sorted.first(), sorted.last());
    }
};

// The probe's provider key goes to the Secret Service: without a session bus, run again inside
// a private one with an unlocked keyring, as the tests do.
void ensureSessionBus(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsSet("HALVERN_BENCH_REEXEC"))
        return;
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (dbus.isEmpty())
        return;
    qputenv("HALVERN_BENCH_REEXEC", "1");
    std::vector<QByteArray> storage{dbus.toLocal8Bit(), "--", halvern::test::withKeyringPath().toLocal8Bit()};
    for (int i = 0; i < argc; ++i)
        storage.emplace_back(argv[i]);
    std::vector<char *> arguments;
    for (QByteArray &argument : storage)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    execv(arguments.front(), arguments.data());
}

} // namespace

int main(int argc, char *argv[])
{
    ensureSessionBus(argc, argv);
    // A private home for the application and everything it writes.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/halvern-realapp-bench-XXXXXX"));
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    }
    QCoreApplication app(argc, argv);
    try {
        Bench bench;
        bench.run();
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench_realapp: %s\n", qPrintable(failure.what));
        return 1;
    }
    return 0;
}
