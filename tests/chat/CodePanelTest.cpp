/*
 * Tests the chat's code panel, from plain arithmetic on widths, counts and text to background
 * loads, row updates, undo and the diff sheet. PanelFixture joins a MacCodePanel to a fake loader
 * and a manual clock, so a test decides what a load returns, when it may finish and when delayed
 * work runs. OneFileReply and the journal tests use the real loader on files on disk, so their
 * index is written before the panel gets its messages. Loads finish off the test's thread, so a
 * test first lets the event loop run or waits, then reads the panel.
 */
#include "ChatTestSupport.h"
#include "JournalFixture.h"
#include "TestRegistry.h"

#include "agent/core/PermissionCenter.h"
#include "chat/codepanel/CodePanelWidth.h"
#include "chat/codepanel/FileDiffSheetModel.h"
#include "chat/codepanel/MacCodePanel.h"
#include "chat/codepanel/PanelArithmetic.h"
#include "chat/codepanel/PanelReloadKey.h"
#include "chat/codepanel/TextDecoding.h"
#include "platform/async/Time.h"
#include "platform/i18n/Localization.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;
using Item = TodoWriteTool::Item;
using Status = TodoWriteTool::Item::Status;

namespace {

// A file that can't be opened reads as "<missing>", which keeps a deleted file apart from an empty
// one. The undo tests expect exactly this text for a created file that was taken back.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The text comes from the list size before the append, so the items are "item 0", "item 1" and so
// on, in the order of the statuses.
QList<Item> items(const QList<Status> &statuses)
{
    QList<Item> list;
    for (Status status : statuses)
        list.append({QStringLiteral("item %1").arg(list.size()), status});
    return list;
}

// The command is put into the JSON text unescaped, so it must hold no quote, backslash or line
// break. "echo 1" gives {"command": "echo 1"}.
MessagePart shellCall(const QString &id, const QString &command)
{
    return MessagePart(ToolCallPart{id, QStringLiteral("shell"),
                                    QStringLiteral("{\"command\": \"%1\"}").arg(command)});
}

// Needs the same id as its shellCall, since the id is what ties an output to its command.
MessagePart shellResult(const QString &id, const QString &output)
{
    return MessagePart(ToolResultPart{id, output, ToolResultPart::Outcome::success});
}

// Builds a turn whose files exist only as values: "/p/f0" with the name "f0", then "/p/f1", and so
// on. Nothing is on disk, so such turns suit tests of rows and order, not tests that perform an
// undo.
CodePanelTurn turnOf(const QUuid &id, int files)
{
    CodePanelTurn turn{id, QStringLiteral("prompt"), QDateTime::currentDateTime(), {}};
    for (int i = 0; i < files; ++i)
        turn.files.append({QStringLiteral("/p/f%1").arg(i), QStringLiteral("f%1").arg(i)});
    return turn;
}

// A loader the test controls: records each request list and answers from `answers`, optionally
// waiting for a release first, so a slow load can be overtaken by a newer one.
struct FakeLoader {
    // Shared between the test's thread and the loading threads. The lists are written under the
    // mutex, while `answer` and `gatedRequests` are read by the loads as they stand, so a test
    // sets them before the load that needs them starts.
    struct State {
        QMutex mutex;
        QList<int> requestCounts;
        std::function<QList<CodePanelTurn>(const QList<CodePanelLoader::Request> &)> answer;
        // Starts with no permits, so a gated load blocks until the test calls release().
        QSemaphore gate{0};
        // The load over this many requests waits for `gate`. Pool threads may reach the
        // loader in either order, so the slow load is named by its requests, not by call order.
        int gatedRequests = -1;
        // The token each load was given, in the order the loads reached the loader.
        QList<CancelToken> tokens;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // The returned function holds its own reference to the State, so a load that is still running
    // keeps it alive even after the FakeLoader is gone.
    MacCodePanel::Loader loader() const
    {
        return [state = state](const QList<CodePanelLoader::Request> &requests, const std::optional<QString> &,
                               const CancelToken &token) {
            // The decision to wait is made under the lock but the wait itself comes after it.
            // Waiting with the mutex held would stop a newer load from recording its request, and
            // it could then never overtake the gated one.
            bool wait = false;
            {
                QMutexLocker lock(&state->mutex);
                state->requestCounts.append(int(requests.size()));
                state->tokens.append(token);
                wait = int(requests.size()) == state->gatedRequests;
            }
            if (wait)
                state->gate.acquire();
            // Without an `answer` a load succeeds with no turns, which is enough for tests that
            // only count loads or look at commands.
            return state->answer ? state->answer(requests) : QList<CodePanelTurn>();
        };
    }
};

// A panel over the fixture's conversation with a fake loader and a manual clock.
struct PanelFixture {
    // Members are destroyed in reverse order, so the panel goes before the clock, whose address it
    // was given, and before the chat that owns its conversation. Keep `panel` declared after both.
    ChatFixture chat;
    ManualTime time;
    FakeLoader fake;
    std::unique_ptr<MacCodePanel> panel = std::make_unique<MacCodePanel>();
    QList<MessageRecord *> messages;

    PanelFixture()
    {
        // The loader and the clock are set before the conversation, so that no load or delay can
        // start with the real ones.
        panel->setLoader(fake.loader());
        panel->setSleeper(&time);
        panel->setConversation(chat.conversation);
    }
    // Hands the panel the whole list again, as a new message in the chat would. The number of load
    // requests therefore grows with each assistant reply added, which the gated load test uses to
    // tell its two loads apart.
    MessageRecord *add(MessageRole role, const QString &content)
    {
        MessageRecord *message = chat.addMessage(role, content);
        messages.append(message);
        panel->setMessages(messages);
        return message;
    }
    int loads() const { return panel->loadsStarted(); }
    // Runs the event loop so that pending change notices and finished loads reach the panel. It
    // doesn't move the manual clock, so delayed reloads stay where they are until `time.advance`.
    void settle() { QTest::qWait(1); QCoreApplication::processEvents(); }
    // Returns at once when no load is running, so call it after the load has started: after
    // settle() for a new message, or straight after reload(). The five seconds are real time, not
    // the manual clock's.
    bool waitLoaded() { return QTest::qWaitFor([this] { return !panel->isLoading(); }, 5000); }
};

// Rows keyed by `keys`, each with its key as its one value unless `values` names another.
QList<CodePanelRows::Row> rowsKeyed(const QStringList &keys, const QHash<QString, QString> &values = {})
{
    QList<CodePanelRows::Row> rows;
    for (const QString &key : keys)
        rows.append({QStringLiteral("file"), key, {{QStringLiteral("v"), values.value(key, key)}}});
    return rows;
}

// Reads the keys through the model's roles, as a view would, so it also checks that the rows after
// an update sit at the right indexes.
QStringList keysOf(const CodePanelRows &model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys << model.index(i).data(CodePanelRows::KeyRole).toString();
    return keys;
}

// The keys of every row a model inserts, removes or changes, read as it announces them.
struct RowChanges {
    QStringList inserted;
    QStringList removed;
    QStringList changed;
    int resets = 0;

    // The connections belong to the model and capture this object, so it must stay in place and
    // outlive the last update of the model. Updates made before it is constructed aren't recorded,
    // which is how tests leave out their starting rows.
    explicit RowChanges(CodePanelRows *model)
    {
        const auto keysIn = [model](int first, int last) {
            QStringList keys;
            for (int i = first; i <= last; ++i)
                keys << model->index(i).data(CodePanelRows::KeyRole).toString();
            return keys;
        };
        // Insertions are read after the fact, when the new rows have their indexes. Removals are
        // read from the "about to be" signal below, because afterwards the same indexes belong to
        // other rows or to none.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this, keysIn](const QModelIndex &, int first, int last) { inserted << keysIn(first, last); });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                         [this, keysIn](const QModelIndex &, int first, int last) { removed << keysIn(first, last); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this, keysIn](const QModelIndex &from, const QModelIndex &to) { changed << keysIn(from.row(), to.row()); });
        // Counted apart, since a reset names no rows. A model that reset itself on every update
        // would otherwise look as if nothing had changed.
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    }
    QStringList all() const { return inserted + removed + changed; }
};

// A reply that changed a.txt, shown in a panel with the real loader.
struct OneFileReply {
    ChatFixture chat;
    JournalFixture journal;
    // Initialised from `chat`, so it has to be declared after it.
    MessageRecord *reply = chat.addMessage(MessageRole::assistant, "Done");
    MacCodePanel panel;

    OneFileReply()
    {
        chat.context->save();
        // The first load starts without delay once the panel has messages, so the index has to be
        // on disk before setMessages. The file a.txt holds "new" afterwards, and the journal
        // remembers "old".
        JournalFixture::writeIndex(reply->id(), {journal.change(reply->id(), "a.txt", QByteArray("old\n"), QByteArray("new\n"))});
        panel.setConversation(chat.conversation);
        panel.setMessages({reply});
    }
    bool loaded() { return QTest::qWaitFor([this] { return panel.hasLoaded(); }, 5000); }
};

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each row runs the test body again with fresh local objects, so rows can't
// affect each other through fixtures.
class CodePanelTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before the other slots and their data functions. Expected texts made with
    // localized() in a _data function are therefore in the same language as those the panel makes.
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    // ---- Width ------------------------------------------------------------------------------

    void widthFollowsDragsAndIsStoredAtTheEnd_data()
    {
        QTest::addColumn<QVariant>("stored");       // absent: first use
        QTest::addColumn<QList<double>>("changes"); // translations of one drag
        QTest::addColumn<double>("shownDuring");
        QTest::addColumn<double>("storedAfter");
        QTest::newRow("first use, no drag") << QVariant() << QList<double>{} << 340.0 << 340.0;
        // Moving towards the leading side is a negative translation and widens the panel. From the
        // default 340 the drag asks for 340 + 500 = 840, which is cut to the greatest width, 560.
        QTest::newRow("500 towards the leading side") << QVariant() << QList<double>{-10, -500} << 560.0 << 560.0;
        // The other end of the range: 340 - 500 is below zero and becomes the least width, 280.
        QTest::newRow("500 towards the trailing side") << QVariant() << QList<double>{10, 500} << 280.0 << 280.0;
        // Each change is the whole translation since the drag began, not a step. The result is 400
        // + 50 = 450; adding the changes to the width already shown would give 470.
        QTest::newRow("start fixed by the first change") << QVariant(400.0) << QList<double>{-20, -50} << 450.0 << 450.0;
        // A width outside the range is clamped for showing but not rewritten. Ending without a
        // drag leaves the stored 1000 as it was.
        QTest::newRow("stored outside the range") << QVariant(1000.0) << QList<double>{} << 560.0 << 1000.0;
        // The drag starts from the stored width itself, not the clamped one.
        QTest::newRow("outside the range, then dragged") << QVariant(1000.0) << QList<double>{100} << 560.0 << 560.0;
    }
    // Plays one drag against a preferences file of its own in a temporary folder, so the user's
    // stored width is neither read nor changed. The stored value is compared twice, during the
    // drag and after it, because writing belongs to the end alone.
    void widthFollowsDragsAndIsStoredAtTheEnd()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<double>, changes);
        QFETCH(double, shownDuring);
        QFETCH(double, storedAfter);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("prefs.json"));
        // An invalid QVariant leaves the key out altogether, which is what first use looks like.
        // Storing 0 instead would test the clamping, not the default.
        if (stored.isValid())
            defaults.setDouble("mac.codePanel.width", stored.toDouble());
        CodePanelWidth width(defaults);
        for (double change : changes) {
            width.dragChanged(change);
            QVERIFY(width.isDragging());
            QVERIFY(width.handleActive());
        }
        QCOMPARE(width.shownWidth(), shownDuring);
        // Nothing is written while the drag runs.
        QCOMPARE(defaults.number("mac.codePanel.width"), stored.isValid() ? std::optional<double>(stored.toDouble()) : std::nullopt);
        width.dragEnded();
        QVERIFY(!width.isDragging());
        QCOMPARE(defaults.numberOr("mac.codePanel.width", 340), storedAfter);
        // The shown width must still be the clamped form of the stored one after the drag has
        // ended, also in the row that keeps 1000 in the file and shows 560.
        QCOMPARE(width.shownWidth(), CodePanelWidth::clamped(storedAfter));
    }

    // The panel and the chat share the layout: the panel's remembered width while the chat keeps
    // 420, at least 280; below 700 in all (a scale factor of 2 on a small screen) both narrow in
    // proportion and the two together never exceed the layout.
    void panelFitsTheLayout_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("layoutWidth");
        QTest::addColumn<double>("panel");
        QTest::newRow("room for the remembered width") << 340.0 << 1000.0 << 340.0;
        // The chat keeps its 420, so 860 - 420 = 440 is left for a panel that would like 560.
        QTest::newRow("narrowed for the chat") << 560.0 << 860.0 << 440.0;
        QTest::newRow("least width") << 340.0 << 700.0 << 280.0;
        // Both shrink by the same factor: 490 of 700 is 0.7, and 0.7 of the panel's 280 is 196.
        // The remembered 340 plays no part here.
        QTest::newRow("less than both least widths") << 340.0 << 490.0 << 196.0;
        QTest::newRow("nothing") << 340.0 << 0.0 << 0.0;
    }
    void panelFitsTheLayout()
    {
        QFETCH(double, shown);
        QFETCH(double, layoutWidth);
        QFETCH(double, panel);
        QCOMPARE(CodePanelWidth::fittedPanelWidth(shown, layoutWidth), panel);
    }

    // The least width of the layout is 280 + 420 = 700 with the panel and 420 without it, but no
    // more than the room on the screen. A room of 0 means unknown and must not be taken as a
    // limit, or the least width would fall to 0.
    void leastWidthKeepsToTheScreen_data()
    {
        QTest::addColumn<bool>("presented");
        QTest::addColumn<double>("room");
        QTest::addColumn<double>("least");
        QTest::newRow("panel, a roomy screen") << true << 1200.0 << 700.0;
        QTest::newRow("panel, half the room at a scale of 2") << true << 451.0 << 451.0;
        QTest::newRow("no panel") << false << 1200.0 << 420.0;
        QTest::newRow("room unknown") << true << 0.0 << 700.0;
    }
    void leastWidthKeepsToTheScreen()
    {
        QFETCH(bool, presented);
        QFETCH(double, room);
        QFETCH(double, least);
        QCOMPARE(CodePanelWidth::leastLayoutWidth(presented, room), least);
    }

    // Hovering and dragging each make the handle active on their own. The drag is covered by the
    // width test above; here no drag ever starts.
    void handleIsStrongWhileHovered()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("prefs.json"));
        CodePanelWidth width(defaults);
        QVERIFY(!width.handleActive());
        width.setHoveringHandle(true);
        QVERIFY(width.handleActive());
        width.setHoveringHandle(false);
        QVERIFY(!width.handleActive());
    }

    // ---- Arithmetic of the rows -------------------------------------------------------------

    void todoProgressAndStatus_data()
    {
        QTest::addColumn<QList<Status>>("statuses");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("statusKey");
        QTest::newRow("empty") << QList<Status>{} << false << 0 << "codePanel.todos.notStarted";
        // Cancelled items count neither as done nor towards the total, so here the total is 0. The
        // progress has to come out as 0 and not as a division by zero.
        QTest::newRow("all cancelled") << QList<Status>{Status::cancelled, Status::cancelled} << false << 0 << "codePanel.todos.notStarted";
        // One completed of two that count is 50 percent. Nothing is in progress, so the status is
        // "notStarted" although an item is already done.
        QTest::newRow("half") << QList<Status>{Status::completed, Status::cancelled, Status::pending} << false << 50 << "codePanel.todos.notStarted";
        QTest::newRow("all done") << QList<Status>{Status::completed, Status::completed, Status::cancelled} << true << 100 << "codePanel.todos.allDone";
        QTest::newRow("two of three") << QList<Status>{Status::completed, Status::completed, Status::inProgress} << true << 67 << "codePanel.todos.current";
        // 1 of 8 is 12.5 percent, which must become 13. Rounding half to even, or cutting off the
        // fraction, would give 12.
        QTest::newRow("one of eight rounds half up") << (QList<Status>{Status::completed} + QList<Status>(7, Status::pending)) << false << 13 << "codePanel.todos.notStarted";
        // The same list would read "current" during a generation. With nobody working on it, an
        // item in progress means the work is paused.
        QTest::newRow("in progress, not generating") << QList<Status>{Status::inProgress} << false << 0 << "codePanel.todos.paused";
    }
    void todoProgressAndStatus()
    {
        QFETCH(QList<Status>, statuses);
        QFETCH(bool, generating);
        QFETCH(int, percent);
        QFETCH(QString, statusKey);
        const auto list = items(statuses);
        QCOMPARE(PanelArithmetic::progressPercent(PanelArithmetic::todoProgress(list)), percent);
        QCOMPARE(PanelArithmetic::todoStatusKey(list, generating), statusKey);
    }

    // With two items in progress the earlier one in the list is named, and an empty list gives no
    // item rather than an empty text.
    void currentItemIsTheFirstInProgress()
    {
        QList<Item> list{{"a", Status::completed}, {"b", Status::inProgress}, {"c", Status::inProgress}};
        QCOMPARE(PanelArithmetic::currentTodo(list), std::optional<QString>("b"));
        QCOMPARE(PanelArithmetic::currentTodo({}), std::nullopt);
    }

    // The bar has five blocks. The greens are the added share of five, rounded, and the reds take
    // what is left, so the two make five whenever something changed. For 3 added and 1 removed
    // that is 3.75, so 4 and 1.
    void statBar_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("greens");
        QTest::addColumn<int>("reds");
        QTest::newRow("nothing") << 0 << 0 << 0 << 0;
        QTest::newRow("only added") << 10 << 0 << 5 << 0;
        QTest::newRow("3.75 rounds to 4") << 3 << 1 << 4 << 1;
        QTest::newRow("2.5 rounds to 3") << 1 << 1 << 3 << 2;
        // 1 of 101 lines is about 0.05 of a block and rounds to none, so a small share can vanish
        // from the bar.
        QTest::newRow("mostly removed") << 1 << 100 << 0 << 5;
    }
    void statBar()
    {
        QFETCH(int, added);
        QFETCH(int, removed);
        QFETCH(int, greens);
        QFETCH(int, reds);
        QCOMPARE(PanelArithmetic::statBarBlocks(added, removed), std::make_pair(greens, reds));
    }

    // The minus is U+2212, not the hyphen on the keyboard. The last check guards against a hyphen
    // that looks much the same on the screen.
    void countsUseTheMinusSign()
    {
        QCOMPARE(PanelArithmetic::addedText(0), QStringLiteral("+0"));
        QCOMPARE(PanelArithmetic::removedText(2), QString(QChar(0x2212)) + "2");
        QVERIFY(!PanelArithmetic::removedText(2).contains('-'));
    }

    // The home folder must be followed by a slash to be shortened. Comparing the bare prefix would
    // turn "/home/anna/x" into "~a/x". The home folder itself stays written out.
    void tildeOnlyBelowHome_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("below home") << "/home/ann/src/app" << "~/src/app";
        QTest::newRow("home itself") << "/home/ann" << "/home/ann";
        QTest::newRow("sibling sharing the prefix") << "/home/anna/x" << "/home/anna/x";
        QTest::newRow("elsewhere") << "/srv/app" << "/srv/app";
    }
    void tildeOnlyBelowHome()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(PanelArithmetic::abbreviatedPath(path, "/home/ann"), shown);
    }

    // A pending permission is looked at before the generation, because a reply that waits for an
    // answer is usually still being generated and would otherwise read as running.
    void statusBadgePriority_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("key");
        QTest::newRow("waiting wins over running") << true << true << "codePanel.status.waiting";
        QTest::newRow("running") << false << true << "codePanel.status.running";
        QTest::newRow("idle") << false << false << "codePanel.status.idle";
    }
    void statusBadgePriority()
    {
        QFETCH(bool, pending);
        QFETCH(bool, generating);
        QFETCH(QString, key);
        QCOMPARE(PanelArithmetic::statusKey(PanelArithmetic::status(pending, generating)), key);
    }

    void commandNotes_data()
    {
        using Kind = CodePanelCommand::State::Kind;
        QTest::addColumn<CodePanelCommand::State>("state");
        QTest::addColumn<QString>("note");
        QTest::newRow("failed with 2") << CodePanelCommand::State::failed(2) << localizedFormat("codePanel.command.exit", {qint64(2)});
        // A failure without an exit code has no note, since there is no number to put into the
        // text.
        QTest::newRow("failed without code") << CodePanelCommand::State::failed(std::nullopt) << QString();
        QTest::newRow("waiting") << CodePanelCommand::State::of(Kind::waiting) << localized("agent.tool.status.waiting");
        QTest::newRow("timed out") << CodePanelCommand::State::of(Kind::timedOut) << localized("codePanel.command.timeout");
        QTest::newRow("denied") << CodePanelCommand::State::of(Kind::denied) << localized("agent.tool.status.denied");
        QTest::newRow("succeeded") << CodePanelCommand::State::of(Kind::succeeded) << QString();
        QTest::newRow("interrupted") << CodePanelCommand::State::of(Kind::interrupted) << QString();
        QTest::newRow("running") << CodePanelCommand::State::of(Kind::running) << QString();
    }
    // The second check catches a raw key in the place of a translated text. Both sides of the
    // comparison come from the same lookup, so they would agree even if the key had no
    // translation.
    void commandNotes()
    {
        QFETCH(CodePanelCommand::State, state);
        QFETCH(QString, note);
        QCOMPARE(PanelArithmetic::commandNote(state), note);
        QVERIFY(note.isEmpty() || !note.startsWith("codePanel."));
    }

    void outputIsCutAt8000Graphemes()
    {
        // Missing output and empty output both come back as no value, so a caller has one case to
        // handle and never gets an empty text.
        QCOMPARE(PanelArithmetic::shownOutput(std::nullopt), std::nullopt);
        QCOMPARE(PanelArithmetic::shownOutput(QString()), std::nullopt);
        QCOMPARE(PanelArithmetic::shownOutput(QStringLiteral("ok")), std::optional<QString>("ok"));
        const QString ascii(9000, 'x');
        QCOMPARE(PanelArithmetic::shownOutput(ascii)->size(), 8000);
        // "e" with a combining accent is one character of two code units: 8,000 of them stay whole.
        QString accented;
        for (int i = 0; i < 8100; ++i)
            accented += QStringLiteral("e\u0301");
        // 8,000 characters of two code units each make 16,000 units. A cut counted in code units
        // would stop after 4,000 of them, and at an odd position it would part a letter from its
        // accent.
        const QString cut = *PanelArithmetic::shownOutput(accented);
        QCOMPARE(cut.size(), 16000);
        QVERIFY(cut.endsWith(QStringLiteral("e\u0301")));
    }

    // Empty pieces between line breaks are skipped first, and the piece found is trimmed
    // afterwards. A first line of blanks alone is therefore chosen and trimmed to nothing, as
    // "first piece only blanks" shows, and the search doesn't go on to the next line.
    void promptIsTheFirstNonEmptyLineTrimmed_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("plain") << "Fix the build" << "Fix the build";
        // "\r\n" counts as one break here, so no stray carriage return is taken for the first
        // line.
        QTest::newRow("leading blank lines") << "\n\r\n  \tRename it \t\nmore" << "Rename it";
        QTest::newRow("first piece only blanks") << "  \nRename it" << "";
        // Trimming covers Unicode spaces as well: an em space stands before the text and a
        // no-break space after it.
        QTest::newRow("first piece trimmed") << "\n\n\u2003Rename it\u00a0\nmore" << "Rename it";
        QTest::newRow("paragraph separator") << "one\u2029two" << "one";
        QTest::newRow("empty") << "" << "";
    }
    void promptIsTheFirstNonEmptyLineTrimmed()
    {
        QFETCH(QString, content);
        QFETCH(QString, prompt);
        QCOMPARE(PanelArithmetic::promptLine(content), prompt);
    }

    // ---- Reload key -------------------------------------------------------------------------

    void reloadKeyFollowsRepliesAndFolderOnly()
    {
        // One PanelReloadKey serves all the calls, as it would in a panel, so a value it kept from
        // an earlier call must not hide a later change. The messages are altered in place, through
        // the same pointers.
        ChatFixture chat;
        PanelReloadKey key;
        QList<MessageRecord *> messages{chat.addMessage(MessageRole::user, "hi"),
                                        chat.addMessage(MessageRole::assistant, "answer")};
        const auto base = key.compute(std::nullopt, messages);
        QCOMPARE(key.compute(std::nullopt, messages), base);
        messages.first()->setContent("a longer question");
        QCOMPARE(key.compute(std::nullopt, messages), base); // user messages leave it alone
        messages.append(chat.addMessage(MessageRole::user, "again"));
        QCOMPARE(key.compute(std::nullopt, messages), base);
        messages.last()->setRoleRaw("system");
        QCOMPARE(key.compute(std::nullopt, messages), base);
        // The messages are the same as for `base`, so the folder alone makes the difference.
        QVERIFY(key.compute(QStringLiteral("/p"), messages) != base);
        messages[1]->setContent("answer, growing");
        const auto grown = key.compute(std::nullopt, messages);
        QVERIFY(grown != base);
        // Compared with `grown`, not with `base`, so that the change of the parts is tested apart
        // from the change of the text before it.
        messages[1]->setPartsData(QByteArray("[]"));
        QVERIFY(key.compute(std::nullopt, messages) != grown);
        // One character for each length in UTF-8, from one byte to four, so the sum is 10. The
        // last is a surrogate pair in the QString and must count as 4, not as two times 3.
        QCOMPARE(utf8Length(QStringLiteral("a\u00e9\u20ac\U0001F600")), 1 + 2 + 3 + 4);
    }

    // Each assistant message gives a request, with the first line of the nearest user message
    // before it as its prompt. A greeting with no user message before it has an empty prompt, and
    // the system note between "a" and "b" doesn't end the prompt they share.
    void requestsCarryThePromptBeforeThem()
    {
        ChatFixture chat;
        QList<MessageRecord *> messages{chat.addMessage(MessageRole::assistant, "greeting"),
                                        chat.addMessage(MessageRole::user, "  First task\nmore"),
                                        chat.addMessage(MessageRole::assistant, "a"),
                                        chat.addMessage(MessageRole::system, "note"),
                                        chat.addMessage(MessageRole::assistant, "b")};
        const auto requests = loadRequests(messages);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].prompt, QString());
        QCOMPARE(requests[1].prompt, QStringLiteral("First task"));
        QCOMPARE(requests[2].messageID, messages[4]->id());
        QCOMPARE(requests[2].prompt, QStringLiteral("First task"));
        QCOMPARE(requests[2].date, messages[4]->createdAt());
    }

    // ---- The panel's reloads ----------------------------------------------------------------

    void firstLoadAtOnceLaterOnesTrailTheStream()
    {
        PanelFixture f;
        MessageRecord *reply = f.add(MessageRole::assistant, "a");
        f.settle();
        QCOMPARE(f.loads(), 1); // no clock movement needed for the first load
        QVERIFY(f.waitLoaded());
        QVERIFY(f.panel->hasLoaded());

        // Three streamed updates 100 ms apart: each postpones the load.
        for (int i = 0; i < 3; ++i) {
            reply->setContent(reply->content() + "x");
            f.settle();
            f.time.advance(std::chrono::milliseconds(100));
            f.settle();
        }
        QCOMPARE(f.loads(), 1);
        // The last update is now 350 ms old, and was 100 ms old at the check before. The delay
        // therefore lies between these two, and one load covers all three updates.
        f.time.advance(std::chrono::milliseconds(250));
        f.settle();
        QCOMPARE(f.loads(), 2);

        // A user message leaves the key, and so the turns, alone.
        f.add(MessageRole::user, "next");
        f.settle();
        // Moves the clock further than the wait that was enough for a load above, so a reload that
        // had been scheduled by mistake would show here.
        f.time.advance(std::chrono::milliseconds(400));
        f.settle();
        QCOMPARE(f.loads(), 2);
    }

    // A turn opens by itself when it first appears as the newest. Reloading the same newest turn
    // must not open it again after the user closed it, and a still newer turn opens without
    // touching the older one's state.
    void newestTurnOpensOnceAndAClosedOneStaysClosed()
    {
        PanelFixture f;
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        // The answer reads this list by reference while a load runs, so the test changes it only
        // after waitLoaded().
        QList<QUuid> present{first};
        f.fake.state->answer = [&present](const QList<CodePanelLoader::Request> &) {
            QList<CodePanelTurn> turns;
            for (const QUuid &id : present)
                turns.append(turnOf(id, 1));
            return turns;
        };
        f.add(MessageRole::assistant, "a");
        f.settle();
        QVERIFY(f.waitLoaded());
        QCOMPARE(f.panel->turns().size(), 1);
        QVERIFY(f.panel->expandedTurns().contains(first));

        f.panel->toggleTurn(first.toString());
        QVERIFY(!f.panel->expandedTurns().contains(first));
        f.panel->reload();
        QVERIFY(f.waitLoaded());
        QVERIFY(!f.panel->expandedTurns().contains(first)); // still the newest: stays closed

        present = {first, second}; // loader order: oldest first
        f.panel->reload();
        QVERIFY(f.waitLoaded());
        // The panel turns the loader's order round and lists the newest turn first.
        QCOMPARE(f.panel->turns().first().id, second);
        QVERIFY(f.panel->expandedTurns().contains(second));
        QVERIFY(!f.panel->expandedTurns().contains(first));
    }

    // The first load is held at the gate while a second one, over both replies, finishes. The
    // turns of the second must be shown, and must still be there after the first is let go and
    // returns its older answer.
    void newestLoadWinsOverASlowFirstLoad()
    {
        PanelFixture f;
        const QUuid slow = QUuid::createUuid();
        const QUuid fast = QUuid::createUuid();
        f.fake.state->gatedRequests = 1; // the first load, over the first reply only
        f.fake.state->answer = [slow, fast](const QList<CodePanelLoader::Request> &requests) {
            // The number of requests tells the loads apart: one reply gives the `slow` turn, two
            // give the `fast` one.
            return QList<CodePanelTurn>{turnOf(requests.size() == 1 ? slow : fast, 1)};
        };
        f.add(MessageRole::assistant, "a");
        f.settle();
        QCOMPARE(f.loads(), 1);
        QVERIFY(f.panel->isLoading());
        f.add(MessageRole::assistant, "b");
        f.settle(); // not loaded yet: the second load also starts at once
        QCOMPARE(f.loads(), 2);
        QVERIFY(QTest::qWaitFor([&] { return f.panel->hasLoaded(); }, 5000));
        QCOMPARE(f.panel->turns().first().id, fast);
        // The superseded load was told to stop reading; the newest one was not.
        {
            QMutexLocker lock(&f.fake.state->mutex);
            QCOMPARE(f.fake.state->tokens.size(), 2);
            // The loads may have reached the loader in either order, so it isn't known which token
            // is which. One cancelled token out of two is what can be checked.
            QCOMPARE(int(f.fake.state->tokens[0].isCancelled()) + int(f.fake.state->tokens[1].isCancelled()), 1);
        }
        f.fake.state->gate.release();
        QVERIFY(f.waitLoaded());
        QCOMPARE(f.panel->turns().first().id, fast);
    }

    // Becoming active starts a load although no message has changed and the clock stands still, so
    // neither the reload key nor the delay holds it back.
    void activationReloadsOnce()
    {
        PanelFixture f;
        f.add(MessageRole::assistant, "a");
        f.settle();
        QVERIFY(f.waitLoaded());
        const int before = f.loads();
        // Emits the application's signal directly, so the test doesn't depend on a window system
        // giving it the focus. The call is made on the same thread, so the load count can be read
        // right after it.
        QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
        QCOMPARE(f.loads(), before + 1);
    }

    // None of these checks settles or waits for a load: commands and to-dos come straight from the
    // reply's parts, and a new setParts shows at once. Up to six commands are listed without a
    // toggle. With seven the list stays at six until the toggle opens it.
    void commandsShortListAndSubtitles()
    {
        PanelFixture f;
        MessageRecord *reply = f.add(MessageRole::assistant, "ran");
        auto withCommands = [&](int count) {
            QList<MessagePart> parts;
            for (int i = 0; i < count; ++i) {
                parts.append(shellCall(QStringLiteral("c%1").arg(i), QStringLiteral("echo %1").arg(i)));
                parts.append(shellResult(QStringLiteral("c%1").arg(i), "Exit code 0\nok"));
            }
            reply->setParts(parts);
        };
        withCommands(6);
        QCOMPARE(f.panel->visibleCommands().size(), 6);
        QVERIFY(!f.panel->showsCommandToggle());
        QCOMPARE(f.panel->commandsSubtitle(), QStringLiteral("6"));
        withCommands(7);
        QCOMPARE(f.panel->visibleCommands().size(), 6);
        QVERIFY(f.panel->showsCommandToggle());
        QCOMPARE(f.panel->commandToggleText(), localizedFormat("codePanel.commands.all", {qint64(7)}));
        f.panel->toggleAllCommands();
        QCOMPARE(f.panel->visibleCommands().size(), 7);
        QCOMPARE(f.panel->commandToggleText(), localized("codePanel.commands.less"));

        const QString id = f.panel->visibleCommands().first().toMap().value("id").toString();
        f.panel->toggleCommand(id);
        QVERIFY(f.panel->visibleCommands().first().toMap().value("expanded").toBool());

        // To-dos: three items, one cancelled and one completed: 1 of 2.
        QVERIFY(f.panel->todosSubtitle().isEmpty());
        // Replaces the parts, so the shell calls are gone. The cancelled item drops out of the
        // total and the item without a status counts as not done, which gives 1 of 2.
        reply->setParts({MessagePart(ToolCallPart{"t", "todowrite",
                "{\"todos\": [{\"content\": \"A\", \"status\": \"completed\"}, {\"content\": \"B\", \"status\": \"cancelled\"},"
                " {\"content\": \"C\"}]}"})});
        QCOMPARE(f.panel->todosSubtitle(), localizedFormat("codePanel.todos.progress", {qint64(1), qint64(2)}));
    }

    // Toggling twice returns to the start. An unknown name is ignored, so it never enters the list
    // of collapsed sections.
    void sectionsToggle()
    {
        PanelFixture f;
        QVERIFY(f.panel->collapsedSections().isEmpty());
        f.panel->toggleSection("changes");
        QCOMPARE(f.panel->collapsedSections(), QStringList{"changes"});
        f.panel->toggleSection("changes");
        QVERIFY(f.panel->collapsedSections().isEmpty());
        f.panel->toggleSection("nonsense");
        QVERIFY(f.panel->collapsedSections().isEmpty());
    }

    // Any message id counts as a running generation, even one that belongs to no message in the
    // panel, as here.
    void statusFollowsPermissionsAndGeneration()
    {
        PanelFixture f;
        QCOMPARE(f.panel->statusKind(), QStringLiteral("idle"));
        f.panel->setGeneratingMessageID(QUuid::createUuid());
        QCOMPARE(f.panel->statusKind(), QStringLiteral("running"));
    }

    // An empty path must count as no folder. The second half uses the real home folder, since the
    // panel takes no home folder from the test, unlike abbreviatedPath above.
    void emptyFolderPathIsNoFolder()
    {
        PanelFixture f;
        f.chat.conversation->setWorkspacePath(QString());
        QVERIFY(!f.panel->hasWorkspace());
        f.chat.conversation->setWorkspacePath(QDir::homePath() + "/proj/app");
        QVERIFY(f.panel->hasWorkspace());
        QCOMPARE(f.panel->workspaceName(), QStringLiteral("app"));
        QCOMPARE(f.panel->workspaceShownPath(), QStringLiteral("~/proj/app"));
    }

    // ---- Rows of the changes list -----------------------------------------------------------

    void rowsChangeRowByRow_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QStringList>("removed");
        // Skipping empty parts turns "" into an empty list. A plain split would give one empty
        // key, and with it a row where none is meant.
        const auto keys = [](const char *text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); };
        QTest::newRow("same") << keys("a b c") << keys("a b c") << keys("") << keys("");
        QTest::newRow("from empty") << keys("") << keys("a b") << keys("a b") << keys("");
        QTest::newRow("to empty") << keys("a b") << keys("") << keys("") << keys("a b");
        QTest::newRow("a new turn on top") << keys("b b1 b2") << keys("a a1 b b1 b2") << keys("a a1") << keys("");
        QTest::newRow("a turn closed") << keys("a a1 a2 b b1") << keys("a b b1") << keys("") << keys("a1 a2");
        // Rows with other keys are replaced, not changed: b and c are announced as removed, x and
        // y as inserted, while a and d on either side stay.
        QTest::newRow("one out, two in") << keys("a b c d") << keys("a x y d") << keys("x y") << keys("b c");
        QTest::newRow("at the end") << keys("a b") << keys("a b c") << keys("c") << keys("");
        // A moved row is announced as removed and inserted again. Only c pays for it; a and b keep
        // their rows.
        QTest::newRow("moved up") << keys("a b c") << keys("c a b") << keys("c") << keys("c");
        QTest::newRow("swapped") << keys("a b") << keys("b a") << keys("b") << keys("b");
    }

    // An update changes only the rows that differ, never resets, and ends with the new rows.
    void rowsChangeRowByRow()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, inserted);
        QFETCH(QStringList, removed);
        CodePanelRows model;
        // Watches the model from before its first rows, and fails the test if a signal or an index
        // contradicts the row count.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.update(rowsKeyed(before));
        RowChanges changes(&model);
        model.update(rowsKeyed(after));
        QCOMPARE(keysOf(model), after);
        QCOMPARE(changes.resets, 0);
        QCOMPARE(changes.inserted, inserted);
        QCOMPARE(changes.removed, removed);
        // Each row's value equals its key, so rows kept between the two updates are identical and
        // no change may be announced for them.
        QVERIFY(changes.changed.isEmpty());
    }

    // The keys stay the same and the value of b differs, so b alone is announced as changed, with
    // nothing inserted or removed.
    void rowsTellWhichValuesChanged()
    {
        CodePanelRows model;
        model.update(rowsKeyed({"a", "b", "c"}));
        RowChanges changes(&model);
        model.update(rowsKeyed({"a", "b", "c"}, {{"b", "new"}}));
        QCOMPARE(changes.changed, QStringList{"b"});
        QVERIFY(changes.inserted.isEmpty() && changes.removed.isEmpty());
        QCOMPARE(model.index(1).data(CodePanelRows::RowRole).toMap().value("v").toString(), QStringLiteral("new"));
    }

    // A change to one turn (its files reloaded, then the turn closed) touches only that turn's
    // rows: every other turn keeps its rows, so the view keeps their delegates.
    void aChangeToOneTurnLeavesTheOtherTurnsRows()
    {
        PanelFixture f;
        const QUuid older = QUuid::createUuid();
        const QUuid newer = QUuid::createUuid();
        int newerFiles = 2;
        f.fake.state->answer = [&](const QList<CodePanelLoader::Request> &) {
            QList<CodePanelTurn> turns{turnOf(older, 3), turnOf(newer, newerFiles)}; // oldest first
            // Gives an existing file a new count on the next load, so the reload changes a row as
            // well as adding one. Both must stay inside the newer turn.
            turns[1].files[0].added = newerFiles;
            return turns;
        };
        f.add(MessageRole::assistant, "a");
        f.settle();
        QVERIFY(f.waitLoaded());
        QTRY_VERIFY(f.panel->hasLoaded());
        f.panel->toggleTurn(older.toString());
        CodePanelRows *rows = f.panel->rows();
        // Row keys use the id in upper case and without braces, whereas toggleTurn also takes the
        // form with braces.
        const QString olderID = older.toString(QUuid::WithoutBraces).toUpper();
        const QString newerID = newer.toString(QUuid::WithoutBraces).toUpper();
        // The newer turn opened by itself and the older one was opened by hand: a turn row with 2
        // files, then a turn row with 3. The older turn therefore starts at row 3.
        QCOMPARE(rows->rowCount(), 1 + 2 + 1 + 3);
        QCOMPARE(keysOf(*rows).first(), newerID);
        QCOMPARE(rows->index(3).data(CodePanelRows::KeyRole).toString(), olderID);
        QCOMPARE(rows->index(3).data(CodePanelRows::RowKindRole).toString(), QStringLiteral("turn"));
        QCOMPARE(rows->index(4).data(CodePanelRows::RowRole).toMap().value("turnID").toString(), olderID);
        QList<QPersistentModelIndex> olderRows;
        for (int i = 3; i < rows->rowCount(); ++i)
            olderRows << QPersistentModelIndex(rows->index(i));

        RowChanges changes(rows);
        QSignalSpy turnsChanged(f.panel.get(), &MacCodePanel::turnsChanged);
        newerFiles = 3;
        f.panel->reload();
        QTRY_COMPARE(rows->rowCount(), 1 + 3 + 1 + 3);
        f.panel->toggleTurn(newer.toString());
        QCOMPARE(rows->rowCount(), 1 + 1 + 3);
        // One signal for the reload and one for closing the turn.
        QCOMPARE(turnsChanged.size(), 2);

        QCOMPARE(changes.resets, 0);
        QVERIFY(!changes.all().isEmpty());
        // The keys of a turn's rows, its files included, begin with the turn's id, so the prefix
        // shows which turn a change belongs to.
        for (const QString &key : changes.all())
            QVERIFY2(key.startsWith(newerID), qPrintable(key));
        for (const QPersistentModelIndex &row : std::as_const(olderRows))
            QVERIFY(row.isValid() && row.data(CodePanelRows::KeyRole).toString().startsWith(olderID));
    }

    // Only open turns have file rows, with what their card slice needs.
    void fileRowsOfOpenTurns()
    {
        PanelFixture f;
        const QUuid id = QUuid::createUuid();
        f.fake.state->answer = [id](const QList<CodePanelLoader::Request> &) { return QList<CodePanelTurn>{turnOf(id, 2)}; };
        f.add(MessageRole::assistant, "a");
        f.settle();
        QTRY_VERIFY(f.panel->hasLoaded());
        CodePanelRows *rows = f.panel->rows();
        QCOMPARE(rows->rowCount(), 3);
        const QVariantMap first = rows->index(1).data(CodePanelRows::RowRole).toMap();
        const QVariantMap last = rows->index(2).data(CodePanelRows::RowRole).toMap();
        QCOMPARE(first.value("path").toString(), QStringLiteral("/p/f0"));
        // With two files the first is not the last and the other way round, so each flag is seen
        // both true and false.
        QVERIFY(first.value("isFirst").toBool() && !first.value("isLast").toBool());
        QVERIFY(!last.value("isFirst").toBool() && last.value("isLast").toBool());
        QVERIFY(first.value("canUndo").toBool());
        // The turn's id is the id of its reply, so this marks the turn as being written. Its own
        // row and its file rows must lose the undo at once, without a new load.
        f.panel->setGeneratingMessageID(id);
        QVERIFY(!rows->index(1).data(CodePanelRows::RowRole).toMap().value("canUndo").toBool());
        QVERIFY(!rows->index(0).data(CodePanelRows::RowRole).toMap().value("canUndo").toBool());
        f.panel->toggleTurn(id.toString());
        QCOMPARE(rows->rowCount(), 1);
    }

    // ---- Changes, undo and the diff target on real journals ---------------------------------

    void turnsFromRealJournalsAndTheUndoFlows_data()
    {
        QTest::addColumn<QString>("request"); // "file" (b.txt) or "turn"
        QTest::addColumn<bool>("userEditedA");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("aAfter");
        QTest::addColumn<QByteArray>("bAfter");
        QTest::addColumn<bool>("alert");
        QTest::newRow("one file of the turn") << "file" << false << false << QByteArray("new a\n") << QByteArray("<missing>") << false;
        QTest::newRow("whole turn") << "turn" << false << false << QByteArray("old a\n") << QByteArray("<missing>") << false;
        // The file a.txt no longer holds what the reply wrote, so undo leaves the user's text
        // alone and reports it. The other file is still taken back: one conflict doesn't stop the
        // rest.
        QTest::newRow("whole turn, a edited by the user") << "turn" << true << false << QByteArray("mine\n") << QByteArray("<missing>") << true;
        QTest::newRow("cancelled") << "turn" << false << true << QByteArray("new a\n") << QByteArray("new b\n") << false;
    }
    // An undo takes two steps. The request stores what is to be undone and asks, and performUndo()
    // carries it out and clears the question. Cancelling clears the question without touching a
    // file. The file b.txt had no content before, so undoing it deletes the file.
    void turnsFromRealJournalsAndTheUndoFlows()
    {
        QFETCH(QString, request);
        QFETCH(bool, userEditedA);
        QFETCH(bool, cancel);
        QFETCH(QByteArray, aAfter);
        QFETCH(QByteArray, bAfter);
        QFETCH(bool, alert);
        ChatFixture chat;
        JournalFixture journal;
        chat.conversation->setWorkspacePath(journal.project.path());
        MessageRecord *user = chat.addMessage(MessageRole::user, "Make it so");
        MessageRecord *reply = chat.addMessage(MessageRole::assistant, "Done.");
        chat.context->save();
        JournalFixture::writeIndex(reply->id(),
                                   {journal.change(reply->id(), "a.txt", QByteArray("old a\n"), QByteArray("new a\n")),
                                    journal.change(reply->id(), "b.txt", std::nullopt, QByteArray("new b\n"))});
        // Written after the journal recorded "new a", so the file and the record disagree from
        // here on.
        if (userEditedA)
            JournalFixture::writeFile(journal.path("a.txt"), "mine\n");

        MacCodePanel panel;
        panel.setConversation(chat.conversation);
        panel.setMessages({user, reply});
        QVERIFY(QTest::qWaitFor([&] { return panel.hasLoaded(); }, 5000));
        QCOMPARE(panel.turns().size(), 1);
        const QString turnID = reply->id().toString(QUuid::WithoutBraces).toUpper();
        const QVariantMap turn = panel.turnsList().first().toMap();
        QCOMPARE(turn.value("prompt").toString(), QStringLiteral("Make it so"));
        QCOMPARE(turn.value("isLatest").toBool(), true);
        QCOMPARE(panel.changesSubtitle(), localizedFormat("codePanel.changes.count", {qint64(2)}));

        // The diff target of b.txt.
        panel.openDiff(turnID, journal.path("b.txt"));
        QVERIFY(panel.showingDiff());
        // The id joins turn and path, so the same file in two turns gives two different diff
        // targets.
        QCOMPARE(panel.diffTarget()->id(), turnID + journal.path("b.txt"));
        panel.closeDiff();
        QVERIFY(!panel.showingDiff());

        if (request == "file") {
            panel.requestFileUndo(turnID, journal.path("b.txt"));
            QCOMPARE(panel.undoTitle(), localized("codePanel.file.undo.title"));
            QCOMPARE(panel.undoMessage(), localizedFormat("codePanel.file.undo.message", {QStringLiteral("b.txt")}));
        } else {
            panel.requestTurnUndo(turnID);
            QCOMPARE(panel.undoTitle(), localized("workspace.undo.title"));
            QCOMPARE(panel.undoMessage(), localizedFormat("workspace.undo.message", {qint64(2)}));
        }
        QVERIFY(panel.confirmingUndo());
        if (cancel)
            panel.setConfirmingUndo(false);
        else
            panel.performUndo();
        QVERIFY(!panel.confirmingUndo());
        QCOMPARE(contents(journal.path("a.txt")), aAfter);
        QCOMPARE(contents(journal.path("b.txt")), bAfter);
        QCOMPARE(panel.showingUndoError(), alert);
        // The message must name the file that was left as it is, so the user can tell which one
        // still needs attention.
        if (alert)
            QVERIFY(panel.undoErrorText().contains(journal.path("a.txt")));
    }

    // Undo is off for the turn whose reply is being written, from every entry point.
    void noUndoUnderARunningReply()
    {
        OneFileReply f;
        QVERIFY(f.loaded());
        MacCodePanel &panel = f.panel;
        JournalFixture &journal = f.journal;
        const QString turnID = f.reply->id().toString(QUuid::WithoutBraces).toUpper();

        // Asked before the generation started, confirmed while it runs: nothing happens.
        panel.requestTurnUndo(turnID);
        panel.setGeneratingMessageID(f.reply->id());
        // The request was accepted earlier, so this call has to check the generation again itself.
        // Checking at the request alone would let the undo change files under the running reply.
        panel.performUndo();
        QCOMPARE(contents(journal.path("a.txt")), QByteArray("new\n"));

        QVERIFY(!panel.canUndoTurn(turnID));
        QVERIFY(!panel.turnsList().first().toMap().value("canUndo").toBool());
        panel.requestTurnUndo(turnID);
        panel.requestFileUndo(turnID, journal.path("a.txt"));
        QVERIFY(!panel.confirmingUndo());
        panel.openDiff(turnID, journal.path("a.txt"));
        // Closes the diff sheet even though the undo is refused, and leaves no question open
        // behind it.
        panel.undoDiffTarget();
        QVERIFY(!panel.showingDiff());
        QVERIFY(!panel.confirmingUndo());
        QCOMPARE(contents(journal.path("a.txt")), QByteArray("new\n"));
    }

    // The request outlives the reply it names. By the time it is confirmed the panel has no
    // messages, so the undo drops out quietly: the file stays as it was and no error is shown.
    void replyDeletedBeforeConfirmationDoesNothing()
    {
        OneFileReply f;
        QVERIFY(f.loaded());
        f.panel.requestTurnUndo(f.reply->id().toString());
        f.panel.setMessages({});
        f.panel.performUndo();
        QVERIFY(!f.panel.showingUndoError());
        QCOMPARE(contents(f.journal.path("a.txt")), QByteArray("new\n"));
    }

    // ---- Diff sheet -------------------------------------------------------------------------

    void sheetRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("before"); // absent: created
        QTest::addColumn<QVariant>("now");    // absent: deleted
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<QString>("expected"); // kinds, one letter per row; "unavailable"
        QTest::newRow("created, still there") << "a" << QVariant() << QVariant(QByteArray("x\ny")) << false << "aa";
        QTest::newRow("deleted, changes view") << "b" << QVariant(QByteArray("x\ny\n")) << QVariant() << false << "rr";
        QTest::newRow("deleted, full view") << "b" << QVariant(QByteArray("x\ny\n")) << QVariant() << true << "rr";
        QTest::newRow("created with a final line feed") << "f" << QVariant() << QVariant(QByteArray("x\ny\nz\n")) << false << "aaa";
        // Absent before and absent now gives an empty list, which means nothing to show. It must
        // not be confused with "unavailable", where there is no list at all.
        QTest::newRow("created and gone") << "c" << QVariant() << QVariant() << false << "";
        QTest::newRow("invalid UTF-8") << "d" << QVariant(QByteArray("ok")) << QVariant(QByteArray("\xff\xfe")) << false << "unavailable";
        QTest::newRow("gap in the changes view")
                << "e" << QVariant(QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n10")) << QVariant(QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\nten"))
                << false << "gcccra";
        QTest::newRow("no gap in the full view")
                << "e" << QVariant(QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n10")) << QVariant(QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\nten"))
                << true << "cccccccccra";
    }
    // Runs the comparison directly, without the model's background work, and writes the result as
    // one letter per row so that a whole sheet fits into a short text.
    void sheetRows()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, before);
        QFETCH(QVariant, now);
        QFETCH(bool, showAll);
        QFETCH(QString, expected);
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        const auto toOptional = [](const QVariant &v) { return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt; };
        const auto entry = journal.change(reply, name, toOptional(before), toOptional(now));
        JournalFixture::writeIndex(reply, {entry});
        const auto rows = FileDiffSheetModel::computeRows(reply, entry.path, showAll ? 0 : 3, showAll);
        if (expected == "unavailable") {
            // Ends here because there is no list to look into; the checks below dereference it.
            QVERIFY(!rows);
            return;
        }
        QVERIFY(rows);
        QString kinds;
        // The letter is picked by the numeric value of the kind: c for unchanged, a for added, r
        // for removed, g for a gap. Reordering the enum would change the letters, so this string
        // must follow it.
        for (const auto &row : *rows)
            kinds += "carg"[int(row.kind)];
        QCOMPARE(kinds, expected);
        if (!expected.isEmpty() && expected.startsWith('r')) {
            QCOMPARE(rows->first().oldLine, std::optional<int>(1));
            QCOMPARE(rows->first().newLine, std::nullopt);
            QCOMPARE(rows->last().text, QStringLiteral("y")); // a final line feed ends the last line
        }
        if (expected == "aa")
            QCOMPARE(rows->first().oldLine, std::nullopt);
        if (expected.startsWith('g'))
            QCOMPARE(rows->first().skipped, 6);
    }

    void sheetBadInput_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no index") << "noIndex";
        QTest::newRow("corrupt index") << "corruptIndex";
        QTest::newRow("path not listed") << "notListed";
        QTest::newRow("missing blob") << "missingBlob";
        QTest::newRow("file replaced by a folder") << "folder";
        QTest::newRow("file replaced by a FIFO") << "fifo";
        QTest::newRow("oversized current file") << "oversized";
    }
    // Damages one thing at a time and expects a defined answer. Without a usable journal entry the
    // sheet is empty. With the entry but no blob the old text counts as empty, so all lines are
    // added. Something other than a regular file counts as deleted, so all lines are removed.
    void sheetBadInput()
    {
        QFETCH(QString, damage);
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        const auto entry = journal.change(reply, "a.txt", QByteArray("old\n"), QByteArray("new\n"));
        JournalFixture::writeIndex(reply, {entry});
        std::optional<QList<TextDiff::Row>> expected;
        if (damage == "noIndex") {
            QFile::remove(JournalFixture::folder(reply) + "/index.json");
            expected = QList<TextDiff::Row>();
        } else if (damage == "corruptIndex") {
            JournalFixture::writeIndexBytes(reply, "[{\"path\": 3");
            expected = QList<TextDiff::Row>();
        } else if (damage == "notListed") {
            JournalFixture::writeIndex(reply, {journal.change(reply, "other.txt", QByteArray("o"), QByteArray("p"))});
            expected = QList<TextDiff::Row>();
        } else if (damage == "missingBlob") {
            QFile::remove(JournalFixture::folder(reply) + "/" + *entry.blob);
            expected = TextDiff::rows(QString(), "new\n", 3, false); // all added
        } else if (damage == "folder") {
            QFile::remove(entry.path);
            QDir().mkpath(entry.path);
            expected = QList<TextDiff::Row>{{TextDiff::Row::Kind::removed, "old", 1, std::nullopt, 0}};
        } else if (damage == "fifo") {
            QFile::remove(entry.path);
            // Opening a FIFO for reading normally blocks until something writes to it. The
            // comparison has to notice the file type first, or this row would hang instead of
            // failing.
            QCOMPARE(::mkfifo(QFile::encodeName(entry.path).constData(), 0600), 0);
            expected = QList<TextDiff::Row>{{TextDiff::Row::Kind::removed, "old", 1, std::nullopt, 0}};
        } else if (damage == "oversized") {
            // One byte above the limit is the smallest size that must be refused. The result is
            // then no list at all, not an empty one.
            JournalFixture::writeFile(entry.path, QByteArray(kMaxComparedTextBytes + 1, 'x'));
            expected = std::nullopt;
        }
        QCOMPARE(FileDiffSheetModel::computeRows(reply, entry.path, 3, false), expected);
    }

    // The gutter has room for at least two digits, 27 wide, and each further digit adds 7.5. So
    // 100 needs 34.5 and 9999 needs 42.
    void gutterWidths_data()
    {
        QTest::addColumn<int>("largest");
        QTest::addColumn<double>("width");
        QTest::newRow("none") << 0 << 27.0;
        QTest::newRow("99") << 99 << 27.0;
        QTest::newRow("100") << 100 << 34.5;
        QTest::newRow("9999") << 9999 << 42.0;
    }
    void gutterWidths()
    {
        QFETCH(int, largest);
        QFETCH(double, width);
        // The gap row has no line numbers and its 4 skipped lines must not count as one. With
        // nothing else in the list the least width applies.
        QList<TextDiff::Row> rows{{TextDiff::Row::Kind::gap, {}, std::nullopt, std::nullopt, 4}};
        if (largest > 0)
            rows.append({TextDiff::Row::Kind::added, "x", std::nullopt, largest, 0});
        QCOMPARE(FileDiffSheetModel::gutterWidthFor(rows), width);
    }

    // Switching the mode while the first comparison runs: the newer mode's rows stay.
    void sheetKeepsTheNewestModesRows()
    {
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        QByteArray before;
        for (int i = 0; i < 50; ++i)
            before += QByteArray::number(i) + "\n";
        const auto entry = journal.change(reply, "a.txt", before, before + "end\n");
        JournalFixture::writeIndex(reply, {entry});
        FileDiffSheetModel sheet;
        QCOMPARE(sheet.state(), QStringLiteral("loading"));
        // The id, the path and the mode arrive one after the other, as bindings would set them, so
        // a comparison may already be under way when the next value comes.
        sheet.setMessageIDText(reply.toString());
        sheet.setPath(entry.path);
        sheet.setShowsFullFile(true);
        QVERIFY(QTest::qWaitFor([&] { return sheet.state() == "rows" && !sheet.isComparing(); }, 5000));
        QCOMPARE(sheet.rowCount(), 51); // every line plus the added one; the final line feed opens no line
        // Back to the changes view: 50 unchanged lines less the 3 kept before the added one leave
        // a gap of 47. A late result of the full view would bring back 51 rows.
        sheet.setShowsFullFile(false);
        sheet.load(); // a second, overlapping comparison of the same mode
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isComparing() && sheet.rowCount() < 51; }, 5000));
        QCOMPARE(sheet.data(sheet.index(0), FileDiffSheetModel::GapTextRole).toString(),
                 localizedFormat("codePanel.diff.unchanged", {qint64(47)}));
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated meta-object code is
// included below it, where the class definition is in sight.
HALVERN_TEST(CodePanelTest)
#include "CodePanelTest.moc"
