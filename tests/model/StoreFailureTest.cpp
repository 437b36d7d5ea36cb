/*
 * Checks that a ModelContext whose save() fails, or that is told to roll back, returns to its last
 * saved state. The tests that look at the disk work on a StoreFile, each making a save fail in
 * another way (a throwing hook, a trigger, a missing parent); the others use an in-memory store.
 * Two of the file tests share a baseline: seed() inserts it, the test saves it, and
 * verifySavedState() compares a context with it.
 */
#include "TestRegistry.h"

#include "StoreFixture.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// Saved state: conversation "A" with two messages, conversation "B" with one.
struct SavedState {
    QUuid a, b, a1, a2, b1;
};

// Only inserts; nothing is on disk until the caller saves. The conversations come first because
// newMessage() needs their pointers.
SavedState seed(ModelContext &context)
{
    auto *a = context.insert(newConversation("A"));
    auto *b = context.insert(newConversation("B"));
    auto *a1 = context.insert(newMessage(a, "a1"));
    auto *a2 = context.insert(newMessage(a, "a2"));
    auto *b1 = context.insert(newMessage(b, "b1"));
    return {a->id(), b->id(), a1->id(), a2->id(), b1->id()};
}

// Works on the context whose save failed as well as on a freshly opened one, hence ids and not
// pointers. A failing QCOMPARE returns from this helper only, so the test is marked as failed but
// runs on. Message a2 is covered just by the total of three.
void verifySavedState(ModelContext &context, const SavedState &s)
{
    QCOMPARE(context.fetch<ConversationRecord>().size(), 2);
    QCOMPARE(context.find<ConversationRecord>(s.a)->title(), QStringLiteral("A"));
    QCOMPARE(context.find<ConversationRecord>(s.b)->title(), QStringLiteral("B"));
    QCOMPARE(context.find<MessageRecord>(s.a1)->content(), QStringLiteral("a1"));
    QCOMPARE(context.find<MessageRecord>(s.b1)->content(), QStringLiteral("b1"));
    QCOMPARE(context.fetch<MessageRecord>().size(), 3);
}

} // namespace

class StoreFailureTest : public QObject {
    Q_OBJECT
private slots:
    void failedCommitRestoresMemoryAndDisk()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        const SavedState s = seed(*context);
        QVERIFY(context->save());

        auto *a = context->find<ConversationRecord>(s.a);
        auto *b = context->find<ConversationRecord>(s.b);
        auto *a1 = context->find<MessageRecord>(s.a1);
        auto *b1 = context->find<MessageRecord>(s.b1);
        a->setTitle("changed");
        a1->setContent("changed");
        // Two edits of one field, so that the single contentChanged counted below shows the
        // rollback going straight to "a1" and not back through "changed".
        a1->setContent("changed again");
        context->remove(b); // cascades to b1
        QVERIFY(b1->isDeleted());
        auto *fresh = context->insert(newConversation("new"));
        auto *freshMessage = context->insert(newMessage(fresh, "new"));

        // Attached after the edits, so the spies count only what the failing save emits.
        QSignalSpy title(a, &ConversationRecord::titleChanged);
        QSignalSpy content(a1, &MessageRecord::contentChanged);
        QSignalSpy rolledBack(context.get(), &ModelContext::didRollback);
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 10, "disk I/O error"); });
        LogCapture log;
        QVERIFY(!context->save());
        QCOMPARE(log.messages("HalvernAI.persistence"),
                 QStringList{QStringLiteral("Saving the store failed: disk I/O error")});
        QCOMPARE(context->lastError()->code(), 10);
        QCOMPARE(rolledBack.count(), 1);

        // Memory: every record is as it was saved, observers heard each restored value once.
        QCOMPARE(a->title(), QStringLiteral("A"));
        QCOMPARE(title.count(), 1);
        QCOMPARE(a1->content(), QStringLiteral("a1"));
        QCOMPARE(content.count(), 1);
        QCOMPARE(b->state(), Record::State::Persistent);
        QCOMPARE(b1->state(), Record::State::Persistent);
        // Records that were never saved are detached instead of destroyed, so the test's pointers
        // stay usable and can be inserted again below.
        QCOMPARE(fresh->state(), Record::State::Transient);
        QCOMPARE(freshMessage->state(), Record::State::Transient);
        QVERIFY(!context->hasChanges());
        verifySavedState(*context, s);

        // Disk: a second connection sees the saved state.
        context->setBeforeCommitHook({});
        verifySavedState(*file.open()->mainContext(), s);

        // The context keeps working; a detached record can be inserted again.
        QVERIFY(context->insertRecord(fresh));
        QVERIFY(context->insertRecord(freshMessage));
        QVERIFY(context->save());
        QCOMPARE(file.count("ConversationRecord"), 3);
        QCOMPARE(file.count("MessageRecord"), 4);
    }

    void abortInTheMiddleOfASaveWritesNothing()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        const SavedState s = seed(*context);
        QVERIFY(context->save());
        // The trigger lives in the file's schema, so it also acts on the context's own connection.
        // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the
        // earlier writes of this save vanish only if the save itself rolls back.
        QCOMPARE(file.query("CREATE TRIGGER refuse BEFORE INSERT ON MessageRecord WHEN NEW.content = 'boom' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                 QString());

        auto *a = context->find<ConversationRecord>(s.a);
        a->setTitle("changed");
        context->insert(newMessage(a, "fine"));  // written before the failing row
        context->insert(newMessage(a, "boom"));
        context->remove(context->find<MessageRecord>(s.a2));
        QVERIFY(!context->save());
        QVERIFY(context->lastError()->localizedDescription().contains("refused"));
        verifySavedState(*context, s);
        // Had the save gone through, there would be 3 + 2 - 1 = 4 messages. Three alone would also
        // fit one insert and one removal, which is why the title is looked up as well.
        QCOMPARE(file.count("MessageRecord"), 3);
        QCOMPARE(file.query("SELECT title FROM ConversationRecord WHERE title = 'changed'"), QString());
    }

    void missingParentFailsAtCommit()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        auto *orphan = context->insert(newMessage(nullptr, "orphan"));
        // A random id matches no conversation. The record is already inserted by then; the broken
        // reference comes up in save(), as a Constraint error.
        orphan->setStoredValue(MessageRecord::Conversation, QVariant(QUuid::createUuid()));
        QVERIFY(!context->save());
        QCOMPARE(context->lastError()->kind(), StoreError::Kind::Constraint);
        QCOMPARE(orphan->state(), Record::State::Transient);
        QCOMPARE(file.count("MessageRecord"), 0);
    }

    void rollbackWithoutSaving()
    {
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        auto *conversation = context->insert(newConversation("kept"));
        QVERIFY(context->save());
        conversation->setTitle("draft");
        auto *message = context->insert(newMessage(conversation));
        // Attached after the insert, so the one signal counted is the rollback taking the message
        // out of the conversation again.
        QSignalSpy messages(conversation, &ConversationRecord::messagesChanged);
        context->rollback();
        QCOMPARE(conversation->title(), QStringLiteral("kept"));
        QCOMPARE(message->state(), Record::State::Transient);
        QVERIFY(!message->modelContext());
        QCOMPARE(messages.count(), 1);
        QVERIFY(conversation->messages().isEmpty());
        // A detached record is a plain in-memory object again.
        message->setContent("edited");
        QCOMPARE(message->content(), QStringLiteral("edited"));
        QVERIFY(context->save()); // nothing pending
    }

    // A save with nothing to write counts as success, so callers need not ask hasChanges() first.
    void saveWithoutChangesSucceeds()
    {
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        QVERIFY(!context->hasChanges());
        QVERIFY(context->save());
    }
};

HALVERN_TEST(StoreFailureTest)
#include "StoreFailureTest.moc"
