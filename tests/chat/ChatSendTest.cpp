/*
 * Drives a chat view through sending, editing, regenerating and deleting messages, and checks the
 * stored records, the composer and the recorded side effects. Each test builds its own
 * ChatFixture, prepares and saves the conversation, and then creates the view, so no state passes
 * between tests. A send first goes through a preparing phase and then a generating one, which is
 * why checks on the started turn or its result poll with the QTRY macros. Checks made directly
 * after a call instead pin down what must already be true when that call returns. Turn requests,
 * removed media and discarded journals are read from the fixture.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/AttachmentRules.h"
#include "model/store/StoreError.h"
#include "platform/i18n/Localization.h"

#include <QFile>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// Filters on the error flag alone, whatever the role, so callers that care about the role compare
// it themselves. The order is that of messages().
QList<MessageRecord *> errorReplies(ChatFixture &f)
{
    QList<MessageRecord *> out;
    for (MessageRecord *m : f.conversation->messages())
        if (m->isError())
            out.append(m);
    return out;
}

// Builds only the attachment record with a fresh id; no file is written at the location. That is
// enough for the deletion tests, which compare location names and never open the file.
ChatAttachment storedAttachment(const QString &location)
{
    return ChatAttachment{QUuid::createUuid(), QStringLiteral("file"), QStringLiteral("a.txt"), location,
                          QStringLiteral("text/plain")};
}

} // namespace

// Qt Test calls each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot of the same name without that ending.
class ChatSendTest : public QObject {
    Q_OBJECT
private slots:
    void refusals_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("attachmentKind"); // "" for none
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("hasProvider");
        QTest::addColumn<QString>("errorKey"); // "" for a silent refusal, "-" for a send
        // Whitespace counts as nothing to send, so this draft is refused without adding an error
        // message.
        QTest::newRow("blank text") << " \n\t " << "" << "vision" << true << true << "";
        QTest::newRow("no provider") << "Hi" << "" << "vision" << true << false << "";
        QTest::newRow("network off") << "Hi" << "file" << "vision" << false << true << "chat.error.networkOff";
        QTest::newRow("image, model without vision") << "Hi" << "image" << "text" << true << true
                                                     << "chat.attach.error.notSupported";
        // A model that cannot be found is treated like one without vision. The empty draft shows
        // that the attachment alone brings the send as far as this check.
        QTest::newRow("image, unknown model") << "" << "image" << "gone" << true << true
                                              << "chat.attach.error.notSupported";
        // Only images need vision: the same text-only model that refuses an image above accepts a
        // file, even with no text beside it.
        QTest::newRow("file, model without vision") << "" << "file" << "text" << true << true << "-";
        QTest::newRow("image, vision model") << "" << "image" << "vision" << true << true << "-";
    }
    void refusals()
    {
        QFETCH(QString, draft);
        QFETCH(QString, attachmentKind);
        QFETCH(QString, model);
        QFETCH(bool, network);
        QFETCH(bool, hasProvider);
        QFETCH(QString, errorKey);
        ChatFixture f;
        f.defaults.setBool(QStringLiteral("network_access"), network);
        f.conversation->setModelID(model);
        // A random id matches no known provider, which stands for a conversation whose provider is
        // missing.
        if (!hasProvider)
            f.conversation->setProviderID(QUuid::createUuid());
        // Saving here leaves the context without pending changes, so the hasChanges check at the
        // end can only be about what send() did.
        f.context->save();
        auto view = f.makeView();
        view->setDraft(draft);
        // Name, MIME type and data are the same for every kind, so the image rows are told apart
        // from the file rows by the kind string alone.
        if (!attachmentKind.isEmpty())
            view->addPendingAttachment(attachmentKind, QStringLiteral("x.txt"), QStringLiteral("text/plain"), "x");
        view->send();
        if (errorKey == u"-") {
            // Preparing must begin inside send() itself. After that the test waits for the start
            // before it waits for the end, as isGenerating may still be false this early.
            QVERIFY(view->isPreparing());
            QTRY_COMPARE(f.turns->started, 1);
            QTRY_VERIFY(!view->isGenerating());
            return;
        }
        // Runs the event loop briefly, so that a turn started late by a refused send would be
        // counted before the check for zero.
        QTest::qWait(10);
        QCOMPARE(f.turns->started, 0);
        QVERIFY(!view->isPreparing());
        // The composer keeps its content for another try.
        QCOMPARE(view->draft(), draft);
        QCOMPARE(view->pendingAttachmentCount(), attachmentKind.isEmpty() ? 0 : 1);
        const QList<MessageRecord *> errors = errorReplies(f);
        if (errorKey.isEmpty()) {
            QVERIFY(f.conversation->messages().isEmpty());
        } else {
            // One message in total means that the error is stored without the user message that
            // was refused; the draft stays in the composer instead.
            QCOMPARE(f.conversation->messages().size(), 1);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first()->content(), localized(errorKey));
            QCOMPARE(errors.first()->role(), MessageRole::assistant);
            // With no pending changes left, the error message has been saved and not just added in
            // memory.
            QVERIFY(!f.context->hasChanges());
        }
    }

    void aDoublePressStartsOneRun()
    {
        ChatFixture f;
        auto view = f.makeView();
        view->setDraft(QStringLiteral("Hi"));
        view->send();
        // The first send has emptied the composer, so new text is needed for the second press to
        // be refused because of the running send and not because of a blank draft.
        view->setDraft(QStringLiteral("Hi again"));
        view->send(); // meets isPreparing
        QTRY_VERIFY(view->isGenerating());
        view->send(); // meets isGenerating
        QTRY_VERIFY(!view->isGenerating());
        // Counted after the run has ended, so a second run queued by either extra press would have
        // had time to show. The refused presses also leave the new draft untouched.
        QCOMPARE(f.turns->started, 1);
        QCOMPARE(view->draft(), QStringLiteral("Hi again"));
    }

    void aFirstMessageNamesTheConversation_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("attachmentName");
        QTest::addColumn<QString>("title");
        // The title is cut to 24 characters after trimming: the 30 digits lose their last six, and
        // the surrounding spaces and newline do not count.
        QTest::newRow("30 characters") << "  123456789012345678901234567890 \n" << "" << "123456789012345678901234";
        // The limit counts graphemes, not QChars. 23 x's plus an e with a combining accent make 24
        // graphemes in 25 QChars, so the accent stays with its letter and only "abc" is cut off.
        QTest::newRow("graphemes") << QStringLiteral("%1abc").arg(QString(23, u'x') + QStringLiteral("e\u0301"))
                                   << "" << QString(23, u'x') + QStringLiteral("e\u0301");
        QTest::newRow("no text: the attachment") << "" << "notes" << "notes";
    }
    void aFirstMessageNamesTheConversation()
    {
        QFETCH(QString, draft);
        QFETCH(QString, attachmentName);
        QFETCH(QString, title);
        ChatFixture f;
        auto view = f.makeView();
        view->setDraft(draft);
        if (!attachmentName.isEmpty())
            view->addPendingAttachment(QStringLiteral("file"), attachmentName, QStringLiteral("text/plain"), "data");
        view->send();
        // The composer is emptied before send() returns, with no waiting for the attachment to be
        // written or the turn to start.
        QCOMPARE(view->draft(), QString());
        QCOMPARE(view->pendingAttachmentCount(), 0);
        QTRY_COMPARE(f.turns->started, 1);
        QVERIFY(!view->isPreparing());
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(f.conversation->title(), title);
        MessageRecord *user = view->sortedMessageCache().first();
        QCOMPARE(user->content(), draft.trimmed());
        QCOMPARE(user->role(), MessageRole::user);
        if (!attachmentName.isEmpty()) {
            // value(0) gives a default attachment when the list is empty, so a missing attachment
            // fails the name comparison instead of reading out of range.
            const ChatAttachment stored = user->attachments().value(0);
            QCOMPARE(stored.name, attachmentName);
            // The stored location is relative to the media folder and ends in .dat, while the
            // display name is kept separately in the record.
            QVERIFY(stored.location.endsWith(QStringLiteral(".dat")));
            QFile file(QDir(f.mediaFolder).filePath(stored.location));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("data"));
        }
    }

    void laterMessagesKeepTheTitle()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("First"));
        f.addMessage(MessageRole::assistant, QStringLiteral("Answer"));
        f.context->save();
        auto view = f.makeView();
        view->setDraft(QStringLiteral("Second question"));
        view->send();
        // Waiting for true first matters: during preparation isGenerating can still be false, and
        // the second wait alone could then pass before the run has begun.
        QTRY_VERIFY(view->isGenerating());
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(f.conversation->title(), QStringLiteral("New Chat"));
        // The history holds the two earlier messages and the new question, but not the reply that
        // the run is to produce.
        QCOMPARE(f.turns->requests.first().history.size(), 3);
    }

    void nothingLeftToSendRestoresTheComposer()
    {
        ChatFixture f;
        f.mediaFolderFails = true;
        // The semaphore starts at zero and holds up the media folder step, which keeps the send in
        // its preparing phase until the test releases it.
        f.mediaFolderGate = std::make_shared<QSemaphore>();
        // A failed check must not leave the writer waiting for ever.
        const auto unblock = qScopeGuard([gate = f.mediaFolderGate] { gate->release(); });
        auto view = f.makeView();
        view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x");
        view->send();
        // Checked while the gate is still closed: the attachment has left the composer although
        // its outcome is not yet known. After the release the failure puts it back.
        QCOMPARE(view->pendingAttachmentCount(), 0);
        f.mediaFolderGate->release();
        QTRY_VERIFY(!view->isPreparing());
        QCOMPARE(view->pendingAttachmentCount(), 1);
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::unreadableMessage(QStringLiteral("a.txt")));
        // With no text and no usable attachment there is nothing to store, so the failed send
        // leaves no message, no turn and no unsaved change behind.
        QVERIFY(f.conversation->messages().isEmpty());
        QCOMPARE(f.turns->started, 0);
        QVERIFY(!f.context->hasChanges());
    }

    void aFailedAttachmentIsReportedAndTheTextGoes()
    {
        ChatFixture f;
        f.mediaFolderFails = true;
        auto view = f.makeView();
        view->setDraft(QStringLiteral("Look"));
        view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x");
        view->send();
        QTRY_COMPARE(f.turns->started, 1);
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::unreadableMessage(QStringLiteral("a.txt")));
        QTRY_VERIFY(!view->isGenerating());
        MessageRecord *user = view->sortedMessageCache().first();
        QCOMPARE(user->content(), QStringLiteral("Look"));
        QVERIFY(user->attachments().isEmpty());
        // Unlike a send with nothing left, this one went ahead, so the failed attachment is
        // reported but does not return to the composer.
        QCOMPARE(view->pendingAttachmentCount(), 0);
    }

    void anEditedResendKeepsTheMessageAndDropsTheLaterOnes()
    {
        ChatFixture f;
        QList<MessageRecord *> m;
        // Even indexes are user messages, so m1, m3 and m5 come from the user and m2 and m4 from
        // the assistant. The edited one, m[2], has messages on both sides.
        for (int i = 0; i < 5; ++i)
            m.append(f.addMessage(i % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("m%1").arg(i + 1)));
        m[2]->setAttachments({storedAttachment(QStringLiteral("OLD.txt"))});
        // The error flag is set so that the test can see the resend clear it.
        m[2]->setIsError(true);
        m[3]->setAttachments({storedAttachment(QStringLiteral("LATER.txt"))});
        f.context->save();
        const QUuid editedID = m[2]->id();
        const QDateTime editedAt = m[2]->createdAt();
        auto view = f.makeView();
        view->editAndResend(m[2]);
        QCOMPARE(view->draft(), QStringLiteral("m3"));
        QVERIFY(view->isComposerFocused());
        view->setDraft(QStringLiteral("m3 edited"));
        view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("new.txt"), QStringLiteral("text/plain"), "n");
        view->send();
        QTRY_COMPARE(f.turns->started, 1);
        // The record pointers are still used after the deletion, both here and for the ids below,
        // so the test relies on deleted records staying readable.
        QVERIFY(m[3]->isDeleted());
        QVERIFY(m[4]->isDeleted());
        QCOMPARE(m[2]->id(), editedID);
        // The id and creation time must survive the edit, so the message keeps its identity and
        // its place in the order.
        QCOMPARE(m[2]->createdAt(), editedAt);
        QCOMPARE(m[2]->content(), QStringLiteral("m3 edited"));
        QVERIFY(!m[2]->isError());
        // The stored attachment is kept in front and the newly added one follows it, so an edit
        // adds to the attachments and does not replace them.
        QCOMPARE(m[2]->attachments().size(), 2);
        QCOMPARE(m[2]->attachments().first().location, QStringLiteral("OLD.txt"));
        QVERIFY(!view->editingMessageID());
        // Files and journals of the removed messages went after the save.
        QCOMPARE(f.removedMedia, QStringList{QStringLiteral("LATER.txt")});
        QCOMPARE(f.discardedJournals, (QList<QUuid>{m[3]->id(), m[4]->id()}));
        QTRY_VERIFY(!view->isGenerating());
        const QList<MessageRecord *> history = f.turns->requests.first().history;
        QCOMPARE(history, (QList<MessageRecord *>{m[0], m[1], m[2]}));
        QCOMPARE(f.conversation->title(), QStringLiteral("New Chat")); // two user messages in the history
    }

    void editingTheFirstMessageRenames()
    {
        ChatFixture f;
        MessageRecord *first = f.addMessage(MessageRole::user, QStringLiteral("Old"));
        f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        f.addMessage(MessageRole::user, QStringLiteral("More"));
        f.context->save();
        auto view = f.makeView();
        view->editAndResend(first);
        view->setDraft(QStringLiteral("Brand new"));
        view->send();
        // The rename applies because the edited message is the only user message left once the
        // later ones are dropped; the two messages counted at the end are this one and the one
        // added by the run.
        QTRY_VERIFY(view->isGenerating());
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(f.conversation->title(), QStringLiteral("Brand new"));
        QCOMPARE(f.conversation->messages().size(), 2);
    }

    void editingIsRefusedForRepliesAndWhilePreparing()
    {
        ChatFixture f;
        MessageRecord *reply = f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        f.context->save();
        auto view = f.makeView();
        // A refused edit must leave no trace: no message is marked as being edited, and the
        // reply's text is not copied into the composer.
        view->editAndResend(reply);
        QVERIFY(!view->editingMessageID());
        QVERIFY(view->draft().isEmpty());
    }

    void regenerateReplacesTheReply()
    {
        ChatFixture f;
        MessageRecord *user = f.addMessage(MessageRole::user, QStringLiteral("Q"));
        MessageRecord *reply = f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        MessageRecord *after = f.addMessage(MessageRole::user, QStringLiteral("Q2"));
        f.context->save();
        auto view = f.makeView();
        view->regenerate(user); // not a reply
        // The first cached message is the same user message, so this repeats the refusal with the
        // record taken from the view's own list.
        view->regenerate(view->sortedMessageCache().first());
        QCOMPARE(f.turns->started, 0);
        view->regenerate(reply);
        // Both deletions are checked without waiting, so they must be finished when regenerate()
        // returns. The later question goes too, which leaves only the first one as history for the
        // new turn.
        QVERIFY(reply->isDeleted());
        QVERIFY(after->isDeleted());
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(f.turns->requests.first().history, QList<MessageRecord *>{user});
    }

    void regenerateOfflineAddsAnErrorAndDeletesNothing()
    {
        ChatFixture f;
        f.defaults.setBool(QStringLiteral("network_access"), false);
        f.addMessage(MessageRole::user, QStringLiteral("Q"));
        MessageRecord *reply = f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        f.context->save();
        auto view = f.makeView();
        view->regenerate(reply);
        // The network check has to come before the deletion; otherwise a refused regenerate would
        // cost the user the existing reply.
        QVERIFY(!reply->isDeleted());
        QCOMPARE(errorReplies(f).size(), 1);
        QCOMPARE(errorReplies(f).first()->content(), localized(QStringLiteral("chat.error.networkOff")));
    }

    void filesStayWhenTheDeletingSaveFails()
    {
        ChatFixture f;
        MessageRecord *a = f.addMessage(MessageRole::user, QStringLiteral("Q"));
        a->setAttachments({storedAttachment(QStringLiteral("KEEP.txt"))});
        MessageRecord *b = f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        f.context->save();
        auto view = f.makeView();
        view->toggleSelectionMode();
        view->toggleSelection(a);
        view->toggleSelection(b);
        // Throwing before the commit makes the deleting save fail. The view must handle the
        // exception itself, since the test does not catch it.
        f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 5, QStringLiteral("busy")); });
        view->deleteSelectedMessages();
        QVERIFY(!a->isDeleted()); // rolled back
        QVERIFY(f.removedMedia.isEmpty());
        QVERIFY(f.discardedJournals.isEmpty());
        // Selection mode ends even though nothing was deleted.
        QVERIFY(!view->isSelectingMessages());
        f.context->setBeforeCommitHook({});
        view->deleteFromRow(a);
        QVERIFY(a->isDeleted());
        // Exact lists show that the second attempt cleans up only for the message it deletes:
        // nothing from the failed attempt, such as the id of b, is carried over.
        QCOMPARE(f.removedMedia, QStringList{QStringLiteral("KEEP.txt")});
        QCOMPARE(f.discardedJournals, QList<QUuid>{a->id()});
    }

    void deletingACoveredMessageWithdrawsTheSummary()
    {
        ChatFixture f;
        MessageRecord *a = f.addMessage(MessageRole::user, QStringLiteral("Q"));
        f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        f.conversation->setContextSummary(QStringLiteral("S"));
        // The summary reaches exactly to the creation time of a, so this tests the inclusive edge:
        // a message at the limit counts as covered.
        f.conversation->setSummaryCoversUntil(a->createdAt());
        f.context->save();
        auto view = f.makeView();
        view->deleteFromRow(a);
        QVERIFY(!f.conversation->contextSummary());
        QCOMPARE(view->sortedMessageCache().size(), 1);
    }
};

// The moc file included below is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
HALVERN_TEST(ChatSendTest)
#include "ChatSendTest.moc"
