#include "AppPaths.h"
#include "RealWindow.h"
#include "ServiceDesktop.h"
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

// The story screen in the real window against the service fake, signed in as the demo user: a
// group story's album with its characters, closed with Escape and with Done, and the replies'
// regenerate and alternatives in a group story and in story mode.
class StoryAlbumRealWindowTest : public QObject {
    Q_OBJECT

    ServiceDesktop m_service;
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();

    bool clickName(const QString &name) { return clickNamed(*m_app, m_service.desktop, name, mainWindow); }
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
        const QString failure = m_service.start(1280, 900);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_service.fake->seedDemoWorld();
    }
    void cleanup()
    {
        if (m_app)
            m_app->stop();
        m_app.reset();
    }

    // Signed in as the demo user in a fresh home, in roleplay mode.
    void signIn(const QString &name)
    {
        const QString root = m_service.folder.filePath(name);
        QDir().mkpath(root);
        m_app = std::make_unique<RunningApp>();
        const QStringList environment = privateHome(root) + m_service.serviceEnvironment();
        QVERIFY(m_app->start(applicationPath(), m_service.desktop.display(), environment, m_service.folder.filePath(name + QStringLiteral("-probe")))
                    .isEmpty());

        // The keychain of the test's session may still hold the demo user's session of an
        // earlier launch: then the app opens signed in.
        const auto gate = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            if (const auto button = m_app->find(QStringLiteral("accountSignInButton")))
                return button;
            return m_app->find(QStringLiteral("newChatButton"), mainWindow);
        });
        QVERIFY2(gate, "neither the welcome gate nor the main window showed");
        if (gate->name == u"accountSignInButton") {
            QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("accountSignInButton")));
            QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("usernameField"), QStringLiteral("demo")));
            QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("passwordField"), QStringLiteral("demo-password")));
            m_service.desktop.key(QStringLiteral("Return"));
        }
        QVERIFY2(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 30000), qPrintable(m_app->output()));
        QVERIFY(clickName(QStringLiteral("mode_roleplay")));
    }
    void openStory(const QString &title)
    {
        const auto row = m_app->waitFor([&] { return m_app->findText(title, mainWindow); });
        QVERIFY2(row, "the story list shows no demo story");
        m_service.desktop.click(row->centre());
        QVERIFY2(m_app->waitForName(QStringLiteral("storyScreen"), mainWindow), "the story screen did not open");
    }
    // The context menu of the line showing `text`, open; false when it offers no regenerate.
    bool openMenuOf(const QString &text)
    {
        const auto line = m_app->waitFor([&] { return m_app->findText(text, mainWindow); });
        if (!line)
            return false;
        m_service.desktop.contextClick(line->centre());
        return m_app->waitForName(QStringLiteral("copyItem"), mainWindow).has_value()
            && m_app->waitForEnabled(QStringLiteral("regenerateItem"), mainWindow, 3000).has_value();
    }

    void theAlbumOpensFromTheStoryScreen()
    {
        signIn(QStringLiteral("album"));
        if (QTest::currentTestFailed())
            return;
        openStory(QStringLiteral("Harbour evening"));
        if (QTest::currentTestFailed())
            return;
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

        // Escape closes the album as Done does.
        m_service.desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("albumView")), "Escape did not close the album");
        QVERIFY(clickName(QStringLiteral("albumTool")));
        QVERIFY(m_app->waitForEnabled(QStringLiteral("albumDone"), mainWindow));
        QVERIFY(clickName(QStringLiteral("albumDone")));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("albumView")), "Done did not close the album");
        QVERIFY(m_app->find(QStringLiteral("storyScreen"), mainWindow));
    }

    // A reply of a group story is regenerated from its context menu (the question answered
    // with Return) and its earlier version picked again with the pager; a story-mode segment
    // offers regenerating too.
    void repliesOfferRegenerateAndTheirAlternatives()
    {
        signIn(QStringLiteral("regenerate"));
        if (QTest::currentTestFailed())
            return;
        openStory(QStringLiteral("Harbour evening"));
        if (QTest::currentTestFailed())
            return;
        // A character's reply to the player's line.
        QVERIFY(clickName(QStringLiteral("inputField")));
        m_service.desktop.type(QStringLiteral("Good evening."));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("Mira nods and smiles."), mainWindow); }, 20000),
                 "no reply");
        QVERIFY2(openMenuOf(QStringLiteral("Mira nods and smiles.")), "the group reply offers no regenerate");
        shoot(QStringLiteral("story-group-menu"));
        QVERIFY(clickName(QStringLiteral("regenerateItem")));
        QVERIFY2(m_app->waitForEnabled(QStringLiteral("confirmAction"), mainWindow), "regenerate asked nothing");
        m_service.desktop.key(QStringLiteral("Return"));
        // The new reply keeps the one it replaced as its other version.
        const auto pager = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto text = m_app->find(QStringLiteral("pagerText"), mainWindow);
            return text && text->text == u"1 / 2" ? text : std::nullopt;
        }, 20000);
        QVERIFY2(pager, "the new reply shows no alternatives");
        QVERIFY(clickName(QStringLiteral("nextButton")));
        QVERIFY2(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto text = m_app->find(QStringLiteral("pagerText"), mainWindow);
            return text && text->text == u"2 / 2" ? text : std::nullopt;
        }), "the pager did not move");
        shoot(QStringLiteral("story-group-alternatives"));

        // Story mode: a line of the player's, the director's segments, each offering regenerate.
        openStory(QStringLiteral("The long road"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickName(QStringLiteral("inputField")));
        m_service.desktop.type(QStringLiteral("We set out at dawn."));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(openMenuOf(QStringLiteral("Scene part 1.")), "the story segment offers no regenerate");
        shoot(QStringLiteral("story-segment-menu"));
        m_service.desktop.key(QStringLiteral("Escape"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("regenerateItem")));
    }
};

HALVERN_TEST(StoryAlbumRealWindowTest)

#include "StoryAlbumRealWindowTest.moc"
