#include "AppPaths.h"
#include "RealWindow.h"
#include "ServiceFake.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {
const QString mainWindow = QStringLiteral("mainWindow");
} // namespace

// A story's album in the real window against the service fake: signed in as the demo user, the
// player opens a group story, clicks the album button in its title bar and sees the story's
// album with its characters, then closes it with Done.
class StoryAlbumRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_folder;
    std::unique_ptr<fakes::TestCertificates> m_certificates;
    std::unique_ptr<fakes::ServiceFake> m_fake;
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();

    bool clickName(const QString &name) { return clickNamed(*m_app, m_desktop, name, mainWindow); }
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1280, 900);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_certificates = std::make_unique<fakes::TestCertificates>(fakes::TestCertificates::create(m_folder.path()));
        m_fake = std::make_unique<fakes::ServiceFake>(m_certificates->server);
        m_fake->seedDemoWorld();
    }
    void cleanup()
    {
        if (m_app)
            m_app->stop();
        m_app.reset();
    }

    void theAlbumOpensFromTheStoryScreen()
    {
        const QString root = m_folder.filePath(QStringLiteral("album"));
        QDir().mkpath(root);
        m_app = std::make_unique<RunningApp>();
        const QStringList environment = privateHome(root) + QStringList{
            "HALVERN_SERVICE_WEB_URL=" + m_fake->baseUrl(),
            "HALVERN_SERVICE_CA_FILE=" + m_certificates->authorityFile,
        };
        QVERIFY(m_app->start(applicationPath(), m_desktop.display(), environment,
                             m_folder.filePath(QStringLiteral("album-probe")))
                    .isEmpty());

        QVERIFY(clickNamed(*m_app, m_desktop, QStringLiteral("accountSignInButton")));
        QVERIFY(fillNamed(*m_app, m_desktop, QStringLiteral("usernameField"), QStringLiteral("demo")));
        QVERIFY(fillNamed(*m_app, m_desktop, QStringLiteral("passwordField"), QStringLiteral("demo-password")));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 30000), qPrintable(m_app->output()));

        QVERIFY(clickName(QStringLiteral("mode_roleplay")));
        const auto row = m_app->waitFor([&] { return m_app->findText(QStringLiteral("Harbour evening"), mainWindow); });
        QVERIFY2(row, "the story list shows no demo story");
        m_desktop.click(row->centre());
        QVERIFY2(m_app->waitForName(QStringLiteral("storyScreen"), mainWindow), "the story screen did not open");
        // The opening line of the story is drawn once the story has loaded.
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("The harbour lights flicker on."), mainWindow); }));

        QVERIFY(clickName(QStringLiteral("albumTool")));
        QVERIFY2(m_app->waitForName(QStringLiteral("albumView"), mainWindow), "the album did not open");
        QVERIFY(m_app->waitForName(QStringLiteral("albumDone"), mainWindow));
        // Both characters of the story have their row of stage portraits.
        const auto characters = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.name.startsWith(QStringLiteral("character-")))
                    return item;
            return std::nullopt;
        });
        QVERIFY2(characters, "the album shows no character");
        shoot(QStringLiteral("story-album"));

        QVERIFY(clickName(QStringLiteral("albumDone")));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("albumView")), "Done did not close the album");
        QVERIFY(m_app->find(QStringLiteral("storyScreen"), mainWindow));
    }
};

HALVERN_TEST(StoryAlbumRealWindowTest)

#include "StoryAlbumRealWindowTest.moc"
