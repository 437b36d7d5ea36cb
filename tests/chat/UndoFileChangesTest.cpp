/*
 * Checks undoing the file changes of an assistant reply, first the performUndo operation and then
 * UndoFileChangesModel, which holds the state of the undo button. Fixtures write real files and a
 * journal index under the reply's id, and the tests compare files, journal and reply afterwards.
 * The model counts journal entries in the background, so its results are awaited with the QTRY
 * macros, while the effects of undo() itself are checked at once.
 */
#include "ChatTestSupport.h"
#include "JournalFixture.h"
#include "TestRegistry.h"

#include "chat/activity/UndoFileChanges.h"
#include "chat/activity/UndoFileChangesModel.h"
#include "platform/i18n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The marker text keeps a file that can't be opened apart from one that is empty, which would read
// as an empty array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A reply that modified a.txt, created b.txt and deleted c.txt, journalled as the tools do.
struct ThreeFileReply {
    ChatFixture chat;
    JournalFixture journal;
    MessageRecord *reply = nullptr;

    explicit ThreeFileReply(bool withParts)
    {
        reply = chat.addMessage(MessageRole::assistant, QStringLiteral("Changed three files."));
        // Without this step the reply has only its plain content, the case in which undo has to
        // turn that text into a part first.
        if (withParts)
            reply->setParts({MessagePart(QStringLiteral("Changed three files.")),
                             MessagePart(ToolCallPart{QStringLiteral("w1"), QStringLiteral("write"), QStringLiteral("{}")})});
        // Saved here so that the later check for unsaved changes concerns only what the undo did.
        chat.context->save();
        // Each change gives the content before and then after. A missing "before" means the reply
        // created the file, a missing "after" that it deleted it.
        JournalFixture::writeIndex(reply->id(),
                                   {journal.change(reply->id(), QStringLiteral("a.txt"), QByteArray("old a\n"), QByteArray("new a\n")),
                                    journal.change(reply->id(), QStringLiteral("b.txt"), std::nullopt, QByteArray("new b\n")),
                                    journal.change(reply->id(), QStringLiteral("c.txt"), QByteArray("old c\n"), std::nullopt)});
    }
    QString path(const char *name) const { return journal.path(QString::fromLatin1(name)); }
};

} // namespace

class UndoFileChangesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    // The undo operation on real journals: what comes back, what is noted in the reply, what
    // stays journalled.
    void performUndoOnJournals_data()
    {
        QTest::addColumn<bool>("withParts");
        QTest::addColumn<QString>("userEdits");  // a file the user changed afterwards, or ""
        QTest::addColumn<bool>("journalGone");   // removed between counting and confirming
        QTest::addColumn<QStringList>("paths");  // a path set, or empty for every file
        QTest::addColumn<int>("restored");
        QTest::addColumn<int>("leftAlone");
        QTest::addColumn<int>("remaining");
        QTest::newRow("all three") << true << "" << false << QStringList() << 3 << 0 << 0;
        // a.txt no longer holds what the reply wrote, so it is left alone and its entry stays: 2
        // restored, 1 left alone, 1 remaining.
        QTest::newRow("one edited by the user") << true << "a.txt" << false << QStringList() << 2 << 1 << 1;
        QTest::newRow("reply without parts") << false << "" << false << QStringList() << 3 << 0 << 0;
        QTest::newRow("journal gone") << true << "" << true << QStringList() << 0 << 0 << 0;
        // Files outside the path set are not reported as left alone; they simply stay journalled,
        // here a.txt and c.txt.
        QTest::newRow("one path of three") << true << "" << false << QStringList{"b.txt"} << 1 << 0 << 2;
    }
    void performUndoOnJournals()
    {
        QFETCH(bool, withParts);
        QFETCH(QString, userEdits);
        QFETCH(bool, journalGone);
        QFETCH(QStringList, paths);
        QFETCH(int, restored);
        QFETCH(int, leftAlone);
        QFETCH(int, remaining);
        ThreeFileReply fixture(withParts);
        QCOMPARE(journalEntryCount(fixture.reply->id()), 3);
        // Written after the journal, so the file differs from the content recorded as the reply's
        // own.
        if (!userEdits.isEmpty())
            JournalFixture::writeFile(fixture.journal.path(userEdits), "the user's own words\n");
        if (journalGone)
            FileChangeStore::discard(fixture.reply->id());
        // Copied before the undo, because performUndo changes the reply in place.
        const QList<MessagePart> partsBefore = fixture.reply->parts();
        const QString contentBefore = fixture.reply->content();

        // No set at all means every file. An empty table list therefore has to leave the optional
        // unset rather than pass an empty set.
        std::optional<QSet<QString>> set;
        if (!paths.isEmpty()) {
            set.emplace();
            // The set holds full paths, so the short names from the table are resolved first.
            for (const QString &p : paths)
                set->insert(fixture.journal.path(p));
        }
        const UndoOutcome outcome = performUndo(set, *fixture.chat.context, *fixture.reply);
        QCOMPARE(outcome.restored, restored);
        QCOMPARE(int(outcome.leftAlone.size()), leftAlone);
        QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join('\n')));
        QCOMPARE(journalEntryCount(fixture.reply->id()), remaining);
        if (!userEdits.isEmpty()) {
            // Each entry is the full path, a colon and then the reason; only the path part is
            // compared.
            QVERIFY(outcome.leftAlone.first().startsWith(fixture.journal.path(userEdits) + QStringLiteral(": ")));
            QCOMPARE(outcome.alertText(), outcome.leftAlone.join('\n'));
            QCOMPARE(contents(fixture.journal.path(userEdits)), QByteArray("the user's own words\n"));
        }

        // When nothing was restored the reply must stay as it was, without a note about zero
        // files.
        if (restored == 0) {
            QCOMPARE(fixture.reply->parts(), partsBefore);
            QCOMPARE(fixture.reply->content(), contentBefore);
            return;
        }
        // The note is the reply's last part; a reply without parts keeps its text ahead of it.
        const QString note = localizedFormat(QStringLiteral("workspace.undo.note"), {qint64(restored)});
        QList<MessagePart> expected = withParts ? partsBefore : QList<MessagePart>{MessagePart(contentBefore)};
        expected << MessagePart(note);
        QCOMPARE(fixture.reply->parts(), expected);
        // The plain content has to be rebuilt from the parts, or the two forms of the reply would
        // disagree after the note is added.
        QCOMPARE(fixture.reply->content(), MessagePart::joinedText(expected));
        // The undo saves the context itself; the caller has nothing left to store.
        QVERIFY(!fixture.chat.context->hasChanges());
        if (paths.isEmpty() && userEdits.isEmpty()) {
            QCOMPARE(contents(fixture.path("a.txt")), QByteArray("old a\n"));
            // The reply created this file, so undoing it means removing it.
            QVERIFY(!QFile::exists(fixture.path("b.txt")));
            QCOMPARE(contents(fixture.path("c.txt")), QByteArray("old c\n"));
        }
    }

    // The button's state: counted in the background, the confirmation formatted with the count,
    // the failure alert after a partial undo, the smaller count afterwards.
    void buttonCountsConfirmsAndReports()
    {
        ThreeFileReply fixture(true);
        // Edited before the model sees the reply, yet the count is still 3: it counts journal
        // entries and doesn't compare files.
        JournalFixture::writeFile(fixture.path("a.txt"), "edited by the user\n");
        UndoFileChangesModel model;
        QCOMPARE(model.count(), 0);
        model.setMessage(fixture.reply);
        QTRY_COMPARE(model.count(), 3);
        QCOMPARE(model.label(), localizedFormat(QStringLiteral("workspace.undo"), {qint64(3)}));
        QCOMPARE(model.confirmationMessage(), localizedFormat(QStringLiteral("workspace.undo.message"), {qint64(3)}));

        model.setConfirming(true);
        model.undo();
        // undo() clears the confirmation and raises the alert before it returns, so no waiting is
        // needed for these checks.
        QVERIFY(!model.confirming());
        QVERIFY(model.showingError());
        QVERIFY(model.errorMessage().startsWith(fixture.path("a.txt") + QStringLiteral(": ")));
        // The undo starts a new count in the background; reading the count before it ends could
        // still give the old 3.
        QTRY_VERIFY(!model.counting());
        QCOMPARE(model.count(), 1);
        // Closing the alert also clears its text, so an old message can't show up again.
        model.setShowingError(false);
        QVERIFY(!model.showingError());
        QCOMPARE(model.errorMessage(), QString());
    }

    // A reply without a journal shows nothing; a change of its text counts again.
    void noJournalThenOne()
    {
        ChatFixture chat;
        MessageRecord *reply = chat.addMessage(MessageRole::assistant, QStringLiteral("No files."));
        UndoFileChangesModel model;
        model.setMessage(reply);
        QTRY_VERIFY(!model.counting());
        QCOMPARE(model.count(), 0);

        JournalFixture journal;
        // The index must exist before the text changes, because writing it does not notify the
        // model; the change of content is what starts the new count.
        JournalFixture::writeIndex(reply->id(), {journal.change(reply->id(), QStringLiteral("x.txt"), std::nullopt, QByteArray("x"))});
        reply->setContent(QStringLiteral("No files, then one."));
        QTRY_COMPARE(model.count(), 1);
    }

    // A streamed reply changes many times a second: the changes that come while a count runs
    // make one more count after it, not one each, and the last count sees the last change.
    void aStreamedReplyIsCountedOnceMore()
    {
        ChatFixture chat;
        MessageRecord *reply = chat.addMessage(MessageRole::assistant, QStringLiteral("Editing"));
        UndoFileChangesModel model;
        model.setMessage(reply);
        // Counting starts inside setMessage, so the changes below arrive with a count already
        // under way.
        QVERIFY(model.counting());
        JournalFixture journal;
        for (int i = 0; i < 50; ++i) {
            // The journal appears just before the last of the fifty changes, so a final count of 1
            // shows that it was read after this point.
            if (i == 49)
                JournalFixture::writeIndex(reply->id(), {journal.change(reply->id(), QStringLiteral("x.txt"), std::nullopt, QByteArray("x"))});
            // The text grows from 2 to 51 repeats, so every pass is a real change of content.
            reply->setContent(QStringLiteral("Editing").repeated(i + 2));
        }
        QTRY_VERIFY(!model.counting());
        QCOMPARE(model.count(), 1);
        // One count for setMessage and one for all fifty changes together.
        QCOMPARE(model.countsRun(), 2);
    }
};

HALVERN_TEST(UndoFileChangesTest)
#include "UndoFileChangesTest.moc"
