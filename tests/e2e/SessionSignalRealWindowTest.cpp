#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const std::vector<std::string> storyPieces = {"Once upon a time ", "a grey fox ", "found a lantern ",
                                              "by the river ", "and carried it home."};

// The loopback provider: a story streamed in five pieces over 0.6 s, then a pause that never
// ends; anything that asks for a title gets a short one at once.
void serveStalledStory(fakes::FakeHttpServer &server)
{
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-story"}, {"object", "model"}}}}}));
    server.on("POST", "/v1/chat/completions", [](const fakes::FakeRequest &request) {
        const nlohmann::json body = request.json();
        fakes::ChatScript script;
        script.model = body.value("model", "loop-story");
        if (fakes::ProviderFake::lastUserText(body).find("lantern story") == std::string::npos) {
            script.text = {"A story"};
            return body.value("stream", false) ? fakes::ProviderFake::chatCompletionsStream(script)
                                               : fakes::ProviderFake::chatCompletion(script);
        }
        script.text = storyPieces;
        const std::vector<std::string> events = fakes::ProviderFake::chatCompletionEvents(script);
        std::vector<fakes::FakeChunk> chunks;
        // The opening chunk and the five pieces; the finish never comes.
        for (size_t i = 0; i <= storyPieces.size(); ++i)
            chunks.push_back({events[i], std::chrono::milliseconds(i == 0 ? 0 : 120), {}, {}});
        return fakes::FakeReply::stream(std::move(chunks)).thenStall();
    });
}

} // namespace

// What a reply showed survives the end of the app by the session: a signal from it quits as the
// Quit command does (the run stopped, its text saved), and a kill loses at most the last second.
class SessionSignalRealWindowTest : public QObject {
    Q_OBJECT

private:
    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    fakes::FakeHttpServer m_server;
    std::unique_ptr<RunningApp> m_app;

    QString startApp()
    {
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        return m_app->start(applicationPath(), m_desktop.display(), {},
                            m_probeDir.filePath(QStringLiteral("signal-probe-%1").arg(++launches)));
    }

private slots:
    void initTestCase()
    {
        serveStalledStory(m_server);
        const QString failure = m_desktop.start(1280, 860);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase()
    {
        if (m_app)
            m_app->stop();
    }

    void whatWasShownOutlivesTheSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("pauseMs"); // into the pause after the last piece
        QTest::newRow("SIGTERM early in the pause") << int(SIGTERM) << 300;
        QTest::newRow("SIGTERM late in the pause") << int(SIGTERM) << 3000;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 300;
        QTest::newRow("SIGINT") << int(SIGINT) << 300;
        // No handler runs for a kill: what was shown more than a second ago is on disk already.
        QTest::newRow("SIGKILL") << int(SIGKILL) << 1500;
    }
    void whatWasShownOutlivesTheSignal()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, pauseMs);
        const QString failure = startApp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const AgentTurnDriver drive(m_desktop, *m_app);
        const QString notReady = drive.openWithProvider(m_server.baseUrl());
        QVERIFY2(notReady.isEmpty(), qPrintable(notReady));

        QVERIFY(drive.clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(drive.clickName(QStringLiteral("mode_chat"), mainWindow));
        QVERIFY(drive.clickName(QStringLiteral("composerField"), mainWindow));
        const QString request = QStringLiteral("Tell me the lantern story, take %1").arg(QTest::currentDataTag());
        m_desktop.type(request);
        m_desktop.key(QStringLiteral("Return"));
        const QString lastPiece = QString::fromStdString(storyPieces.back()).trimmed();
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(lastPiece, mainWindow); }), "the story's last piece never showed");

        QTest::qWait(pauseMs);
        QVERIFY(::kill(pid_t(m_app->processId()), signalNumber) == 0);
        QVERIFY2(m_app->waitForEnd(10000), "the app did not end after the signal");
        if (signalNumber != SIGKILL)
            QVERIFY2(m_app->endedCleanly(), qPrintable(m_app->output().right(2000)));

        // The next launch reopens the conversation with the whole story the window showed.
        const QString again = startApp();
        QVERIFY2(again.isEmpty(), qPrintable(again));
        if (!m_app->waitFor([&] { return m_app->findText(request, mainWindow); }, 5000)) {
            const auto row = m_app->waitFor([&] { return m_app->findText(QStringLiteral("A story"), mainWindow); });
            QVERIFY2(row, "the conversation is not listed");
            m_desktop.click(row->centre());
        }
        const auto shown = m_app->waitFor([&] { return m_app->findText(lastPiece, mainWindow); });
        if (!shown)
            drive.dumpItems();
        QVERIFY2(shown, "the relaunch does not show the story");
        QVERIFY2(m_app->findText(storyPieces.front().c_str(), mainWindow), "the story's beginning is missing");
        m_app->stop();
        QVERIFY(m_app->waitForEnd());
    }
};

HALVERN_TEST(SessionSignalRealWindowTest)
#include "SessionSignalRealWindowTest.moc"
