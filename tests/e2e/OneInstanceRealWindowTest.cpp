#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString settingsWindow = QStringLiteral("settingsWindow");

// The application's store in the test's home (one data space on a fresh profile).
QString storeFile()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (QDirIterator it(data, QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (it.fileName() == u"HalvernLocal.store")
            return path;
    }
    return {};
}

} // namespace

// A second launch on the same data folder, as a person starts the app again from the desktop
// while it runs: the running window comes to the front and the second process ends at once,
// without a window or a store of its own.
class SecondLaunchRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    RunningApp m_app;

    // The title of the window the window manager has in front, with the keyboard.
    QString activeWindowTitle() const
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        if (!xdotool.waitForFinished(10000))
            return {};
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase() { m_app.stop(); }

    void secondLaunchRaisesTheRunningWindowAndEnds()
    {
        const QString failure = m_app.start(applicationPath(), m_desktop.display(), {}, m_probeDir.filePath(QStringLiteral("probe")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (m_app.waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("welcomeSkip")));
        QVERIFY(m_app.waitForName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(m_app.waitUntilActive(mainWindow));
        // The settings window in front, so that raising the main window shows.
        m_desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY(m_app.waitUntilActive(settingsWindow));
        QVERIFY2(QTest::qWaitFor([&] { return activeWindowTitle() != u"HalvernAI"; }, scaledTimeout(10000)),
                 qPrintable(activeWindowTitle()));

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_desktop.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer took;
        took.start();
        second.start(applicationPath(), {QStringLiteral("--from-the-desktop")});
        QVERIFY(second.waitForStarted(5000));
        const bool ended = second.waitForFinished(scaledTimeout(10000));
        const QString said = QString::fromLocal8Bit(second.readAll());
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
        }
        QVERIFY2(ended, "the second launch kept running");
        qInfo("the second launch ended after %lld ms", took.elapsed());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("store lock")), qPrintable(said));

        QVERIFY2(QTest::qWaitFor([&] { return activeWindowTitle() == u"HalvernAI"; }, scaledTimeout(10000)),
                 qPrintable(QStringLiteral("the running window was not brought to the front; in front: ") + activeWindowTitle()));
        QVERIFY(m_app.isRunning());
        QDir().mkpath(screenshotDirectory());
        const QString shot = screenshotDirectory() + QStringLiteral("/second-launch-raised.png");
        QVERIFY(m_app.grab(mainWindow, shot));
        qInfo("screenshot: %s", qPrintable(shot));
    }
};

// Closing the window while a reply streams slowly, as a person quits mid-answer: the reply kept
// in the store holds every character that was on screen, and is kept as a stopped reply is.
class QuitWhileStreamingRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    fakes::FakeHttpServer m_server;
    RunningApp m_app;

    // Pieces of the slow reply; it stalls after the last one, as a slow model pauses.
    const std::vector<std::string> m_pieces = {"Alpha ", "bravo ", "charlie ", "delta ", "echo-end"};

    void serveSlowProvider()
    {
        m_server.on("GET", "/v1/models",
                    fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
        m_server.on("POST", "/v1/chat/completions", [this](const fakes::FakeRequest &request) {
            fakes::ChatScript script;
            script.model = "loop-chat";
            script.text = m_pieces;
            const nlohmann::json body = request.json();
            if (!body.value("stream", false))
                return fakes::ProviderFake::chatCompletion(script);
            // The opening event and one event per piece, 150 ms apart: all of them well within
            // a second of the first, then nothing more until the app goes away.
            const std::vector<std::string> events = fakes::ProviderFake::chatCompletionEvents(script);
            std::vector<fakes::FakeChunk> chunks;
            for (size_t i = 0; i <= m_pieces.size(); ++i)
                chunks.push_back({events[i], std::chrono::milliseconds(i > 1 ? 150 : 0)});
            return fakes::FakeReply::stream(std::move(chunks)).thenStall();
        });
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        serveSlowProvider();
    }
    void cleanupTestCase() { m_app.stop(); }

    void closingTheWindowKeepsTheStreamedReplyWhole()
    {
        const QString failure = m_app.start(applicationPath(), m_desktop.display(), {}, m_probeDir.filePath(QStringLiteral("probe")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (m_app.waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("welcomeSkip")));
        QVERIFY(m_app.waitForName(QStringLiteral("newChatButton"), mainWindow));
        AgentTurnDriver driver(m_desktop, m_app);
        const QString provider = driver.ensureProvider(m_server.baseUrl());
        QVERIFY2(provider.isEmpty(), qPrintable(provider));

        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("newChatButton"), mainWindow));
        QVERIFY2(m_app.waitFor([&] { return m_app.findText(QStringLiteral("loop-chat"), mainWindow); }), "the new chat has no model");
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("composerField"), mainWindow));
        m_desktop.type(QStringLiteral("Tell me slowly"));
        m_desktop.key(QStringLiteral("Return"));
        // The whole streamed text is on screen; the model then pauses.
        const auto shown = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app.items())
                if (item.window == mainWindow && item.text.contains(QLatin1String("echo-end")))
                    return item;
            return std::nullopt;
        });
        if (!shown)
            driver.dumpItems();
        QVERIFY2(shown, "the streamed reply never showed");
        QVERIFY2(shown->text.contains(QLatin1String("Alpha bravo charlie delta")), qPrintable(shown->text));

        // Closed as a person closes it, through the window manager.
        QVERIFY(m_app.waitUntilActive(mainWindow));
        m_desktop.key(QStringLiteral("alt+F4"));
        QVERIFY2(QTest::qWaitFor([&] { return !m_app.isRunning(); }, scaledTimeout(20000)), "the app did not quit");

        {
            const QString store = storeFile();
            QVERIFY2(!store.isEmpty(), "the application made no store");
            auto container = ModelContainer::open(store, storeSchema());
            auto context = container->mainContext();
            QList<MessageRecord *> replies;
            for (MessageRecord *message : context->fetch<MessageRecord>())
                if (message->role() == MessageRole::assistant)
                    replies.append(message);
            QCOMPARE(replies.size(), 1);
            // As a stop after text keeps it: every piece, no error mark.
            QCOMPARE(replies[0]->content(), QStringLiteral("Alpha bravo charlie delta echo-end"));
            QVERIFY(!replies[0]->isError());
        }

        // Started again, the conversation shows the whole reply.
        const QString again = m_app.start(applicationPath(), m_desktop.display(), {}, m_probeDir.filePath(QStringLiteral("probe-again")));
        QVERIFY2(again.isEmpty(), qPrintable(again));
        const auto row = m_app.waitFor([&] { return m_app.findText(QStringLiteral("Tell me slowly"), mainWindow); });
        QVERIFY2(row, "the conversation is not listed");
        m_desktop.click(row->centre());
        QVERIFY2(m_app.waitFor([&]() -> std::optional<ProbeItem> {
                     for (const ProbeItem &item : m_app.items())
                         if (item.window == mainWindow && item.text.contains(QLatin1String("Alpha bravo charlie delta echo-end")))
                             return item;
                     return std::nullopt;
                 }),
                 "the kept reply does not show");
        QDir().mkpath(screenshotDirectory());
        const QString shot = screenshotDirectory() + QStringLiteral("/quit-while-streaming-relaunched.png");
        QVERIFY(m_app.grab(mainWindow, shot));
        qInfo("screenshot: %s", qPrintable(shot));
    }
};

HALVERN_TEST(SecondLaunchRealWindowTest)
HALVERN_TEST(QuitWhileStreamingRealWindowTest)

#include "OneInstanceRealWindowTest.moc"
