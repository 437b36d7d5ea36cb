#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString request = QStringLiteral("Plan the work and change notes.txt");

bool makeProject(const QString &folder)
{
    QFile notes(folder + QStringLiteral("/notes.txt"));
    if (!QDir().mkpath(folder) || !notes.open(QIODevice::WriteOnly) || notes.write("hello\nsecond line\n") <= 0)
        return false;
    notes.close();
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
    return git.waitForFinished(10000) && git.exitCode() == 0;
}

} // namespace

// The code panel as a user meets it: remembered as shown, so it is already there when a code
// conversation is made, opened from the sidebar or reopened at launch. Each time it shows that
// conversation's folder, to-dos, changed files and command, and its own folder button sets the
// folder. The reopened chat's to-do card lays its rows out one below the other.
class CodePanelRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    fakes::FakeHttpServer m_server;
    QString m_shots = screenshotDirectory();
    // One object across launches: the driver holds on to it.
    std::unique_ptr<RunningApp> m_app = std::make_unique<RunningApp>();
    QStringList m_environment;

    QString startApp()
    {
        static int launches = 0;
        return m_app->start(applicationPath(), m_desktop.display(), m_environment,
                            m_probeDir.filePath(QStringLiteral("panel-probe-%1").arg(++launches)));
    }
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + u'-' + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    std::optional<ProbeItem> panel() const { return m_app->find(QStringLiteral("codePanel"), mainWindow); }
    std::optional<ProbeItem> inPanel(const QString &name) const
    {
        const auto shown = panel();
        return shown ? findInside(*m_app, name, shown->rect) : std::nullopt;
    }
    int countInPanel(const QString &name) const
    {
        const auto shown = panel();
        int n = 0;
        for (const ProbeItem &item : m_app->items())
            n += shown && item.name == name && item.rect.width() > 0 && shown->rect.contains(item.centre());
        return n;
    }
    // What the panel shows of the conversation with the agent's turn, empty when it is all there.
    QString panelShowsTheTurn(const QString &folderName) const
    {
        const auto title = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto shown = inPanel(QStringLiteral("workspaceTitle"));
            return shown && shown->text == folderName ? shown : std::nullopt;
        }, 10000);
        if (!title) {
            const auto shown = inPanel(QStringLiteral("workspaceTitle"));
            return QStringLiteral("the panel's folder reads \"%1\"").arg(shown ? shown->text : QStringLiteral("(none)"));
        }
        if (!m_app->waitForName(QStringLiteral("todoCard"), mainWindow, 5000))
            return QStringLiteral("the panel shows no to-dos");
        // The rows below, scrolled to where a small window leaves them.
        for (int turns = 0; turns < 6 && !(countInPanel(QStringLiteral("fileRow")) == 2 && inPanel(QStringLiteral("commandHeader")));
             ++turns) {
            if (m_app->waitFor([&] { return countInPanel(QStringLiteral("fileRow")) == 2 && inPanel(QStringLiteral("commandHeader"))
                                                ? inPanel(QStringLiteral("commandHeader")) : std::nullopt; }, 1500))
                break;
            wheel(m_desktop, panel()->centre(), 3);
        }
        if (countInPanel(QStringLiteral("fileRow")) != 2)
            return QStringLiteral("the panel lists %1 changed files").arg(countInPanel(QStringLiteral("fileRow")));
        if (!inPanel(QStringLiteral("commandHeader")))
            return QStringLiteral("the panel shows no command");
        return {};
    }

private slots:
    void initTestCase()
    {
        serveCodingAgent(m_server);
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // A failed row leaves no app behind to take the next row's launch.
    void cleanup() { m_app->stop(); }

    void thePanelFollowsItsConversation_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        QTest::newRow("light") << false << 1.0;
        QTest::newRow("dark-scale2") << true << 2.0;
    }
    void thePanelFollowsItsConversation()
    {
        QFETCH(bool, dark);
        QFETCH(double, scale);
        QTemporaryDir home;
        m_environment = privateHome(home.path());
        if (dark)
            QVERIFY(useDarkPalette(home.path() + QStringLiteral("/config"), m_environment));
        m_desktop.setScale(1);
        const QString folderName = QStringLiteral("project");
        QVERIFY(makeProject(home.path() + u'/' + folderName));
        // Past the welcome, whose skip lies below a window of half the screen's points.
        UserDefaults(home.path() + QStringLiteral("/config/Osterby.HalvernAI/preferences.json"))
            .setBool(QStringLiteral("welcome.skipped"), true);

        QString failure = startApp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const AgentTurnDriver drive(m_desktop, *m_app);
        if (!m_app->waitForName(QStringLiteral("newChatButton"), mainWindow)) {
            shoot(QStringLiteral("panel-no-sidebar"));
            drive.dumpItems();
            QFAIL("no sidebar");
        }
        failure = drive.ensureProvider(m_server.baseUrl());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Code mode with the panel shown, as a later launch remembers both; the agent's turn
        // on the project.
        QVERIFY(drive.clickName(QStringLiteral("mode_code"), mainWindow));
        // The panel comes with code mode when it is shown: looked for at once, a panel still on
        // its way was taken for a hidden one, and the toggle then hid it.
        if (!m_app->waitForName(QStringLiteral("codePanel"), mainWindow, 3000))
            QVERIFY(drive.clickName(QStringLiteral("codePanelToggle"), mainWindow));
        QVERIFY2(m_app->waitForName(QStringLiteral("codePanel"), mainWindow), "the code panel did not open");
        failure = drive.runAgentTurn(folderName, request);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = panelShowsTheTurn(folderName);
        if (!failure.isEmpty())
            shoot(QStringLiteral("panel-failed"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        shoot(QStringLiteral("panel-after-turn"));

        // Reopened at launch: the panel shows it, and the open to-do card stacks its rows.
        // (The profile is made at scale 1, whose settings window holds the provider's form.)
        m_app->stop();
        QVERIFY(m_app->waitForEnd());
        if (scale != 1)
            m_environment << QStringLiteral("QT_SCALE_FACTOR=") + QString::number(scale);
        m_desktop.setScale(scale);
        failure = startApp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("the notes are updated"), mainWindow); }),
                 "the launch did not reopen the chat");
        failure = panelShowsTheTurn(folderName);
        if (!failure.isEmpty())
            shoot(QStringLiteral("panel-failed"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Each to-do of the open card as the probe sees it, of any width.
        const auto todoRows = [&] {
            QList<ProbeItem> rows;
            for (const char *text : {"Read the notes", "Rewrite the greeting", "Run the checks"})
                for (const ProbeItem &item : m_app->items())
                    if (item.name == u"todoText" && item.text == QLatin1String(text) && item.window == mainWindow) {
                        rows << item;
                        break;
                    }
            return rows;
        };
        const auto stacked = [&](const QList<ProbeItem> &rows) {
            return rows.size() == 3 && rows[0].rect.width() > 0 && rows[0].rect.bottom() <= rows[1].rect.top()
                   && rows[1].rect.bottom() <= rows[2].rect.top();
        };
        QVERIFY2(m_app->waitFor([&] { return todoRows().size() == 3 ? std::optional(todoRows().first()) : std::nullopt; }),
                 "the reopened chat's to-do card is closed");
        if (!QTest::qWaitFor([&] { return stacked(todoRows()); }, scaledTimeout(5000))) {
            const QList<ProbeItem> rows = todoRows();
            QFAIL(qPrintable(QStringLiteral("the to-do rows lie at %1, %2 and %3, %4 wide").arg(rows[0].rect.top())
                                 .arg(rows[1].rect.top()).arg(rows[2].rect.top()).arg(rows[0].rect.width())));
        }
        shoot(QStringLiteral("panel-reopened"));

        // A new code chat is made beside the shown panel; the panel's own folder button sets
        // the chat's folder.
        QVERIFY(drive.clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("fileRow")));
        const auto picker = m_app->waitFor([&] { return inPanel(QStringLiteral("workspacePicker")); });
        QVERIFY2(picker, "the panel offers no folder button");
        shoot(QStringLiteral("panel-new-chat"));
        m_desktop.click(picker->centre());
        QVERIFY(drive.clickName(QStringLiteral("workspaceChoose")));
        failure = chooseFolderInDialog(*m_app, m_desktop, folderName);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const auto chosen = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto title = inPanel(QStringLiteral("workspaceTitle"));
            return title && title->text == folderName ? title : std::nullopt;
        }, 10000);
        if (!chosen) {
            const auto title = inPanel(QStringLiteral("workspaceTitle"));
            QFAIL(qPrintable(QStringLiteral("the panel's folder reads \"%1\" after choosing one in it")
                                 .arg(title ? title->text : QStringLiteral("(none)"))));
        }
        const auto composerFolder = m_app->waitForName(QStringLiteral("workspaceName"), mainWindow);
        QVERIFY(composerFolder);
        QCOMPARE(composerFolder->text, folderName);

        // Back to the first from the sidebar.
        const auto row = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto list = m_app->find(QStringLiteral("conversationList"), mainWindow);
            for (const ProbeItem &item : m_app->items())
                if (list && list->rect.contains(item.centre()) && item.text.contains(QStringLiteral("notes")))
                    return item;
            return std::nullopt;
        });
        if (!row)
            drive.dumpItems();
        QVERIFY2(row, "the sidebar does not list the first chat");
        m_desktop.click(row->centre());
        failure = panelShowsTheTurn(folderName);
        if (!failure.isEmpty())
            shoot(QStringLiteral("panel-failed"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        m_app->stop();
        QVERIFY(m_app->waitForEnd());
    }
};

HALVERN_TEST(CodePanelRealWindowTest)
#include "CodePanelRealWindowTest.moc"
