/*
 * Plays a scripted agent turn through the real binary and checks both what the window shows and
 * the bytes on disk. The fake server answers as the model provider, AgentTurnDriver brings the app
 * to the finished turn, and from there the test finds items through the app's probe and clicks at
 * their centres. The steps build on each other: cards and panel need the finished turn, and the
 * undo of one file comes before the undo of the reply, so each leaves its own state on disk. Both
 * rows share the desktop and the server, but each launches an app of its own.
 */
#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
// The two texts differ in the first line alone, so an edit that also touched "second line" would
// fail the comparison. These texts have to match what the scripted agent writes, down to the final
// newline.
const char *const originalNotes = "hello\nsecond line\n";
const char *const editedNotes = "goodbye\nsecond line\n";
const char *const createdText = "made by the agent\n";

// A file that can't be opened reads as empty text, the same as an empty file. That is why the test
// asks QFile::exists when it means that created.txt is gone.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Replaces what the file held, since WriteOnly truncates. A short write counts as a failure: for
// the original notes all 18 bytes must be taken.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// False when git can't be started, runs longer than ten seconds or ends with a code other than 0.
bool runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(10000) && git.exitCode() == 0;
}

// Lightness runs from 0 to 255. The bounds leave a gap, so a middle grey such as #808080 (128)
// counts as unreadable on either look: it is neither above 150 nor below 110.
bool readableOn(const QString &color, bool dark)
{
    const int lightness = QColor(color).lightness();
    return dark ? lightness > 150 : lightness < 110;
}

} // namespace

// The chat's details in the real window, driven by real input against a scripted agent turn in
// a project folder: the greeting, the to-do checklist, an edit's diff, the code panel with its
// rows, command row and diff sheet, undo of one file from the panel and of the reply's changes
// from its bubble (the files really restored), and petting the mascot. Once on a light and once
// on a dark desktop palette.
class ChatDetailsRealWindowTest : public QObject {
    Q_OBJECT

private:
    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    fakes::FakeHttpServer m_server;
    QString m_shots = screenshotDirectory();
    // Declared last so that it is destroyed first, while the desktop, the server and the probe
    // folder still exist.
    std::unique_ptr<RunningApp> m_app;

    // Puts a new RunningApp in place of the last one, so a driver or reference made from the old
    // object must not be used after this call. The counter gives each launch a probe path of its
    // own: details-probe-1, then details-probe-2.
    QString startApp(const QStringList &environment)
    {
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        return m_app->start(applicationPath(), m_desktop.display(), environment,
                            m_probeDir.filePath(QStringLiteral("details-probe-%1").arg(++launches)));
    }
    // A failed grab marks the test as failed but returns only from this helper; the steps after
    // the call still run.
    void shoot(const QString &window, const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(window, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        // The script is in place before the first launch, as the app asks this server for its
        // models and its replies.
        serveCodingAgent(m_server);
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase()
    {
        // No app exists when the setup failed before the first launch. After a failed check this
        // is what stops the app, because the row returned before its own stop.
        if (m_app)
            m_app->stop();
    }

    void theDetailsOfAnAgentTurn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theDetailsOfAnAgentTurn()
    {
        QFETCH(bool, dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // A fresh project per appearance, in the private home where the folder chooser opens.
        const QString folderName = QStringLiteral("details-") + look;
        const QString project = QDir::home().filePath(folderName);
        QVERIFY(QDir().mkpath(project));
        const QString notes = project + QStringLiteral("/notes.txt");
        const QString created = project + QStringLiteral("/created.txt");
        // Written before the launch, so the agent finds the "hello" it is to replace.
        QVERIFY(writeFile(notes, originalNotes));
        QVERIFY(runGit(project, {QStringLiteral("init"), QStringLiteral("-q")}));

        QStringList environment;
        if (dark)
            QVERIFY(useDarkPalette(qEnvironmentVariable("XDG_CONFIG_HOME"), environment));
        const QString failure = startApp(environment);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Made only after startApp, because the driver keeps a reference to the RunningApp that
        // startApp creates.
        const AgentTurnDriver drive(m_desktop, *m_app);
        const QString notReady = drive.openWithProvider(m_server.baseUrl());
        QVERIFY2(notReady.isEmpty(), qPrintable(notReady));

        // A new chat in chat mode greets on its start page (code mode, kept from the last run,
        // has none).
        QVERIFY(drive.clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(drive.clickName(QStringLiteral("mode_chat"), mainWindow));
        // The model's name on the page shows that the provider's model is the one in use before
        // anything is sent.
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("loop-coder"), mainWindow); }));
        const auto greeting = m_app->waitForName(QStringLiteral("greetingText"), mainWindow);
        QVERIFY2(greeting, "no greeting on the start page");
        // The wording varies, so only the known openings are compared.
        QVERIFY2(greeting->text.startsWith(QLatin1String("Good ")) || greeting->text.startsWith(QLatin1String("Hi"))
                     || greeting->text.startsWith(QLatin1String("Still")),
                 qPrintable(greeting->text));
        QVERIFY2(readableOn(greeting->color, dark), qPrintable(greeting->color));
        QVERIFY(m_app->find(QStringLiteral("greetingHeader"), mainWindow));
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("details-greeting-") + look);

        // Code mode on the project; the agent's turn, allowing each tool it asks for.
        const QString turnFailure = drive.runAgentTurn(folderName, QStringLiteral("Plan the work and change notes.txt"));
        QVERIFY2(turnFailure.isEmpty(), qPrintable(turnFailure));
        // The closing text in the window and the file on disk are separate signs, so the notes are
        // polled. The created file is then compared once, without waiting: both come from the same
        // step of the agent.
        QTRY_COMPARE_WITH_TIMEOUT(fileText(notes), QString::fromLatin1(editedNotes), scaledTimeout(10000));
        QCOMPARE(fileText(created), QString::fromLatin1(createdText));

        // The newest to-do card comes open on its checklist; its header closes and opens it.
        const auto todoTitle = drive.waitNamed(QStringLiteral("toolCardTitle"), QStringLiteral("To-dos"));
        QVERIFY2(todoTitle, "no to-do card");
        QVERIFY2(drive.waitNamed(QStringLiteral("todoText"), QStringLiteral("Read the notes"), 5000),
                 "the newest to-do card is not open");
        m_desktop.click(todoTitle->centre());
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("todoText"), 5000), "the to-do card did not close");
        // The list keeps its bottom edge, so the shorter card's header moved.
        QTest::qWait(300);
        const auto closedTitle = drive.waitNamed(QStringLiteral("toolCardTitle"), QStringLiteral("To-dos"));
        QVERIFY(closedTitle);
        m_desktop.click(closedTitle->centre());
        const auto firstTodo = drive.waitNamed(QStringLiteral("todoText"), QStringLiteral("Read the notes"));
        QVERIFY2(firstTodo, "the to-do card did not open again");
        // Looked up without waiting, as the rows of one card are expected together with the first.
        const auto secondTodo = drive.findNamed(QStringLiteral("todoText"), QStringLiteral("Rewrite the greeting"));
        const auto thirdTodo = drive.findNamed(QStringLiteral("todoText"), QStringLiteral("Run the checks"));
        QVERIFY(secondTodo && thirdTodo);
        // Strictly rising tops prove the order of the list and also that the rows don't lie on top
        // of each other.
        QVERIFY(firstTodo->rect.top() < secondTodo->rect.top() && secondTodo->rect.top() < thirdTodo->rect.top());
        QVERIFY2(readableOn(secondTodo->color, dark), qPrintable(secondTodo->color));

        // The edits' group opens; the edit's card shows its diff.
        const auto group = drive.waitNamed(QStringLiteral("toolGroupSummary"), QStringLiteral("Edited files"));
        QVERIFY2(group, "no group of the turn's edits");
        m_desktop.click(group->centre());
        // The file's name may stand in the card's title or its subtitle, so either is taken. Items
        // without width are passed over because they have no area to show.
        const auto editCard = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if ((item.name == u"toolCardSubtitle" || item.name == u"toolCardTitle") && item.text.contains(u"notes.txt")
                    && item.rect.width() > 0)
                    return item;
            return std::nullopt;
        });
        if (!editCard)
            drive.dumpItems();
        QVERIFY2(editCard, "the group did not open on the edit's card");
        // An edit's card comes open on its diff.
        const auto diff = drive.waitNamed(QStringLiteral("diffText"), QStringLiteral("+goodbye"));
        QVERIFY2(diff, "the edit's card shows no diff");
        QVERIFY(diff->text.contains(QLatin1String("-hello")));
        // Replacing one line takes at least two rows, the removed "hello" and the added "goodbye".
        QVERIFY(drive.count(QStringLiteral("diffRow")) >= 2);
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("details-cards-") + look);

        // The code panel beside the chat: the turn's two files, its to-dos and its command.
        if (!m_app->find(QStringLiteral("codePanel"), mainWindow))
            QVERIFY(drive.clickName(QStringLiteral("codePanelToggle"), mainWindow));
        // The toggle also closes a shown panel, as the last step does, so it is clicked only when
        // no panel was found. Either way the panel must be there now.
        QVERIFY2(m_app->waitForName(QStringLiteral("codePanel"), mainWindow), "the code panel did not open");
        // Two rows for the edited notes.txt and the new created.txt; the to-dos and the command
        // add none. The count is polled because the panel may still be filling.
        QTRY_COMPARE_WITH_TIMEOUT(drive.count(QStringLiteral("fileRow")), 2, scaledTimeout(10000));
        QVERIFY(m_app->find(QStringLiteral("todoCard"), mainWindow));
        const auto workspaceTitle = m_app->waitForName(QStringLiteral("workspaceTitle"), mainWindow);
        QVERIFY(workspaceTitle);
        QCOMPARE(workspaceTitle->text, folderName);
        QVERIFY2(readableOn(workspaceTitle->color, dark), qPrintable(workspaceTitle->color));
        const auto command = m_app->waitForName(QStringLiteral("commandHeader"), mainWindow);
        QVERIFY2(command, "no command row");
        m_desktop.click(command->centre());
        const auto output = m_app->waitForName(QStringLiteral("commandOutput"), mainWindow);
        QVERIFY2(output, "the command row did not open");
        // The output is tied to its row by position: the text's centre must lie inside the opened
        // area. Comparing the whole trimmed text keeps the command itself, "echo checks-passed",
        // from passing as its output.
        QVERIFY2(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.text.trimmed() == u"checks-passed" && output->rect.contains(item.centre()))
                    return item;
            return std::nullopt;
        }), "the command row shows no output");
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("details-panel-") + look);

        // A file's row opens its diff sheet; its close button closes it.
        const auto notesRow = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            // The probe gives a flat list, so a row is matched to its label by geometry. The first
            // "notes.txt" found may belong to a card in the chat, where no fileRow surrounds it;
            // then the loop below tries each row inside the panel against the labels it contains.
            const auto name = m_app->findText(QStringLiteral("notes.txt"), mainWindow);
            const auto panel = m_app->find(QStringLiteral("codePanel"), mainWindow);
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"fileRow" && name && item.rect.contains(name->centre()))
                    return item;
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"fileRow" && panel && panel->rect.contains(item.centre()))
                    for (const ProbeItem &text : m_app->items())
                        if (text.text == u"notes.txt" && item.rect.contains(text.centre()))
                            return item;
            return std::nullopt;
        });
        QVERIFY2(notesRow, "no row for notes.txt");
        m_desktop.click(notesRow->centre());
        const auto sheetName = m_app->waitForName(QStringLiteral("sheetFileName"));
        QVERIFY2(sheetName, "the diff sheet did not open");
        QVERIFY(sheetName->text.contains(QLatin1String("notes.txt")));
        QVERIFY(m_app->waitForName(QStringLiteral("diffList")));
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("details-sheet-") + look);
        QVERIFY(drive.clickName(QStringLiteral("sheetClose")));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("fileDiffSheet"), 5000), "the sheet stayed open");

        // Undo of one file from its row: the created file goes away, the edited one stays.
        const auto createdRow = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"fileRow")
                    for (const ProbeItem &text : m_app->items())
                        if (text.text == u"created.txt" && item.rect.contains(text.centre()))
                            return item;
            return std::nullopt;
        });
        QVERIFY2(createdRow, "no row for created.txt");
        // The row's undo button is looked for only with the pointer on the row.
        hover(m_desktop, createdRow->centre());
        const auto fileUndo = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            // Other rows may have a button of the same name, so only one whose centre lies in the
            // row of created.txt will do. Taking another would undo the wrong file.
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"fileUndo" && createdRow->rect.contains(item.centre()))
                    return item;
            return std::nullopt;
        });
        QVERIFY2(fileUndo, "hovering the row shows no undo button");
        m_desktop.click(fileUndo->centre());
        QVERIFY2(drive.clickName(QStringLiteral("panelUndoConfirm")), "the file's undo asked nothing");
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(created), scaledTimeout(10000));
        // Undoing the one file must leave the other edit alone, which also keeps something for the
        // reply's undo to restore.
        QCOMPARE(fileText(notes), QString::fromLatin1(editedNotes));

        // Undo of the reply's remaining change from its bubble: the notes come back on disk.
        const auto undo = m_app->waitForName(QStringLiteral("undoFileChanges"), mainWindow);
        QVERIFY2(undo, "the reply offers no undo");
        m_desktop.click(undo->centre());
        QVERIFY2(drive.clickName(QStringLiteral("undoConfirm")), "the undo asked nothing");
        // The first line goes back from "goodbye" to "hello", and the whole text must equal what
        // was written before the launch.
        QTRY_COMPARE_WITH_TIMEOUT(fileText(notes), QString::fromLatin1(originalNotes), scaledTimeout(10000));
        // The reply's undo must not bring back the file that was already undone.
        QVERIFY(!QFile::exists(created));
        QVERIFY2(!m_app->find(QStringLiteral("undoFailedAlert")), "the undo reported a failure");

        // The mascot: a hover shows its hint, a long press pets it.
        const auto mascot = m_app->waitForName(QStringLiteral("mascotButton"), mainWindow);
        QVERIFY2(mascot, "no mascot on the chat screen");
        hover(m_desktop, mascot->centre());
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("press and hold to pet"), mainWindow); }, 5000),
                 "hovering the mascot shows no hint");
        longPress(m_desktop, mascot->centre(), 800);
        // Any of the three lines counts as the answer, since which one the mascot says is not
        // fixed here. The search repeats until one shows or the time is up.
        const auto said = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const char *line : {"That's nice!", "Aw, stop it", "More, please!"})
                if (const auto item = drive.findNamed(QStringLiteral("mascotBubbleText"), QString::fromUtf8(line)))
                    return item;
            return std::nullopt;
        }, 5000);
        // Lists the items before the check below ends the row, so a failure shows what was on
        // screen instead.
        if (!said)
            drive.dumpItems();
        QVERIFY2(said, "petting the mascot got no answer");
        QTest::qWait(200);
        shoot(mainWindow, QStringLiteral("details-mascot-") + look);

        // The panel closes from the toolbar.
        QVERIFY(drive.clickName(QStringLiteral("codePanelToggle"), mainWindow));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("codePanel"), 5000), "the code panel stayed open");
        // Ends this row's app before the next row launches its own.
        m_app->stop();
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after it; without that
// its meta-object would be undefined.
HALVERN_TEST(ChatDetailsRealWindowTest)
#include "ChatDetailsRealWindowTest.moc"
