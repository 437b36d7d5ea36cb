/*
 * Exercises the record store from end to end: records are put into a context, changed, saved to
 * SQLite and read back, either as records or through raw SQL that bypasses them. Stores are built
 * inside the slot that uses them, on disk through StoreFile or in memory, so no slot depends on
 * the rows or the order of another. Tests of persistence let the first context go and open the
 * file again, so that what they compare comes from the file and not from objects still in memory.
 * Failures arrive by two routes: opening throws a StoreError, while save() returns false and
 * leaves the cause in lastError().
 */
#include "TestRegistry.h"

#include "StoreFixture.h"
#include "model/store/StoreConnection.h"
#include "model/store/WalCheckpointer.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

using namespace halvern;
using namespace halvern::test;

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data runs
// first and supplies the rows for the slot it is named after. QVERIFY and QCOMPARE normally fail
// by returning from the function they stand in, which is why the helper lambdas below return a
// bool for the slot itself to verify.
class StoreEngineTest : public QObject {
    Q_OBJECT
private slots:
    // Writes one conversation with its optional attributes set, one with them left out and one
    // message, then checks them twice: as raw columns through SQL, and as records loaded by a new
    // context. A conversion that is wrong in the same way on writing and reading would pass the
    // second check but not the first.
    void everyAttributeTypeRoundTrips()
    {
        StoreFile file;
        const QUuid conversationID = QUuid::createUuid();
        const QUuid bareID = QUuid::createUuid();
        const QUuid messageID = QUuid::createUuid();
        const QUuid providerID = QUuid::createUuid();
        // The length is given because the data starts with a zero byte, where a constructor
        // without a length would stop. The literal has ten bytes and 11 takes in its terminating
        // zero as well, so the blob also ends in zero, and a text binding that cut it there would
        // be noticed.
        const QByteArray binary("\x00\xff{\"a\":1}\x80", 11);
        {
            auto container = file.open();
            auto context = container->mainContext();
            // The title needs more than ASCII, the first date has a part below a second (123 ms)
            // and the second lies 5 ms before the epoch, so truncation to seconds or an unsigned
            // date would show in the comparisons below.
            auto *full = context->insert(std::make_unique<ConversationRecord>(
                conversationID, QString::fromUtf8("Tïtle ✓"), providerID, QStringLiteral("gpt-4o"),
                QStringLiteral("high"), QStringLiteral("be brief"), at(1700000000123), at(-5)));
            full->setPermissionModeRaw(QStringLiteral("plan"));
            full->setPermissionRulesData(binary);
            full->setWorkspacePath(QString()); // present but empty
            full->setContextSummary(QStringLiteral("summary"));
            full->setSummaryCoversUntil(at(1700000000999));
            // The counterpart of the full record: its optional attributes are never set and must
            // come back absent, not as empty strings or empty blobs.
            context->insert(std::make_unique<ConversationRecord>(bareID, QString(), std::nullopt, QString(), QString(),
                                                                 QString(), at(0), at(0)));
            auto *message = context->insert(std::make_unique<MessageRecord>(
                messageID, MessageRole::assistant, QStringLiteral("answer"), at(1700000001001), true, full));
            message->setAttachmentsData(QByteArray("", 0)); // present but empty
            message->setPartsData(binary);
            message->setContextTokens(0);
            // The largest 64-bit value does not survive a detour through a double, and -1 and 0
            // must not be taken for "no value".
            message->setInputTokens(std::numeric_limits<qint64>::max());
            message->setOutputTokens(-1);
            message->setChargeRequestIDsRaw(QStringLiteral("a,b"));
            QVERIFY(context->save());
        }
        // From here to the reopening the file is read with plain SQL. Version 1 is also what
        // damagedFilesAreTold relies on when it plants a file with version 2 as too new.
        QCOMPARE(file.query("SELECT journal_mode FROM pragma_journal_mode"), QStringLiteral("wal"));
        QCOMPARE(file.query("PRAGMA user_version"), QStringLiteral("1"));
        QCOMPARE(file.query("SELECT id FROM ConversationRecord WHERE title != ''"), Record::uuidText(conversationID));
        // Ids are stored as upper-case text. SQLite compares text by case unless told otherwise,
        // so an id written in another case would no longer be found or joined.
        QCOMPARE(Record::uuidText(conversationID), Record::uuidText(conversationID).toUpper());
        // typeof shows the storage class SQLite really used: whole milliseconds since the epoch,
        // not a text date or a floating-point number.
        QCOMPARE(file.query("SELECT typeof(createdAt) || ':' || createdAt FROM ConversationRecord WHERE title != ''"),
                 QStringLiteral("integer:1700000000123"));
        QCOMPARE(file.query("SELECT typeof(permissionRulesData) FROM ConversationRecord WHERE title != ''"),
                 QStringLiteral("blob"));
        QCOMPARE(file.query("SELECT conversation FROM MessageRecord"), Record::uuidText(conversationID));

        // The container is a temporary that ends with this statement, and the context goes on
        // without it, as contextOutlivesItsContainer checks. A new context has loaded nothing yet,
        // so the values compared below come from the file.
        auto context = file.open()->mainContext();
        auto *full = context->find<ConversationRecord>(conversationID);
        QVERIFY(full);
        QCOMPARE(full->title(), QString::fromUtf8("Tïtle ✓"));
        QCOMPARE(full->providerID(), providerID);
        QCOMPARE(full->modelID(), QStringLiteral("gpt-4o"));
        QCOMPARE(full->reasoningRaw(), QStringLiteral("high"));
        QCOMPARE(full->systemPrompt(), QStringLiteral("be brief"));
        QCOMPARE(full->createdAt().toMSecsSinceEpoch(), 1700000000123);
        QCOMPARE(full->updatedAt().toMSecsSinceEpoch(), -5);
        QCOMPARE(full->permissionModeRaw(), QStringLiteral("plan"));
        QCOMPARE(full->permissionRulesData(), binary);
        QCOMPARE(full->workspacePath(), QString());
        // An empty path and a missing path are different answers; this one was set to an empty
        // string and so must still hold a value.
        QVERIFY(full->workspacePath().has_value());
        QCOMPARE(full->contextSummary(), QStringLiteral("summary"));
        QCOMPARE(full->summaryCoversUntil()->toMSecsSinceEpoch(), 1700000000999);

        auto *bare = context->find<ConversationRecord>(bareID);
        QVERIFY(bare);
        QCOMPARE(bare->title(), QString());
        QVERIFY(!bare->providerID());
        QVERIFY(!bare->permissionModeRaw());
        QVERIFY(!bare->permissionRulesData());
        QVERIFY(!bare->workspacePath());
        QVERIFY(!bare->contextSummary());
        QVERIFY(!bare->summaryCoversUntil());

        auto *message = context->find<MessageRecord>(messageID);
        QVERIFY(message);
        QCOMPARE(message->role(), MessageRole::assistant);
        QCOMPARE(message->content(), QStringLiteral("answer"));
        QCOMPARE(message->createdAt(), at(1700000001001));
        QVERIFY(message->isError());
        // Presence is checked before the optional is dereferenced: an empty blob that came back as
        // NULL would fail here instead of being read through an empty optional.
        QVERIFY(message->attachmentsData().has_value());
        QCOMPARE(message->attachmentsData()->size(), 0);
        QCOMPARE(message->partsData(), binary);
        QCOMPARE(message->contextTokens(), 0);
        QCOMPARE(message->inputTokens(), std::numeric_limits<qint64>::max());
        QCOMPARE(message->outputTokens(), -1);
        QCOMPARE(message->chargeRequestIDsRaw(), QStringLiteral("a,b"));
        QVERIFY(!message->chargedQuota());
        // Both ends of the relation are compared by pointer: the message leads to the very object
        // that find returned above, and that object lists the message.
        QCOMPARE(message->conversation(), full);
        QCOMPARE(full->messages(), QList<MessageRecord *>{message});
    }

    // Within one context a row is represented by one object, however it is reached. Callers may
    // therefore compare records by pointer, and a change made through one look-up is seen through
    // another.
    void identityMapGivesOneObjectPerRow()
    {
        StoreFile file;
        const QUuid id = QUuid::createUuid();
        {
            auto context = file.open()->mainContext();
            context->insert(std::make_unique<PersonaRecord>(id, "Tutor", "helps", "Explain.", at(1)));
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *first = context->find<PersonaRecord>(id);
        QVERIFY(first);
        // Look-up by id, an unfiltered fetch and a filtered fetch take different ways to the row
        // and must all hand out the first object.
        QCOMPARE(context->find<PersonaRecord>(id), first);
        QCOMPARE(context->fetch<PersonaRecord>(), QList<PersonaRecord *>{first});
        QCOMPARE(context->fetch<PersonaRecord>(FetchDescriptor().whereEqual(PersonaRecord::Name, "Tutor")),
                 QList<PersonaRecord *>{first});
        QVERIFY(!context->find<PersonaRecord>(QUuid::createUuid()));
    }

    // A fetch answers from the state in memory, not from the last save: rows the store matches may
    // have stopped matching, and records it does not match, or does not hold yet, may have to be
    // added and sorted in. The steps follow three conversations, a, b and c, with the creation
    // times 3, 1 and 2.
    void fetchesSeePendingChanges()
    {
        auto container = ModelContainer::inMemory(storeSchema());
        auto context = container->mainContext();
        auto *a = context->insert(newConversation("a", 3));
        auto *b = context->insert(newConversation("b", 1));
        QVERIFY(context->save());

        auto *c = context->insert(newConversation("c", 2)); // pending insert
        b->setTitle("a");                                   // pending change: now matches
        const auto byTitle = FetchDescriptor().whereEqual(ConversationRecord::Title, "a").sorted(ConversationRecord::CreatedAt);
        // b is stored under its old title but matches in memory, and c does not match yet. By
        // creation time the order is b (1), then a (3).
        QCOMPARE(context->fetch<ConversationRecord>(byTitle), (QList<ConversationRecord *>{b, a}));
        c->setTitle("a");
        // The unsaved c now matches and belongs between the two saved records, at time 2, so
        // pending records have to be merged by the sort key and not appended.
        QCOMPARE(context->fetch<ConversationRecord>(byTitle), (QList<ConversationRecord *>{b, c, a}));
        a->setTitle("z"); // stored as "a", no longer matches in memory
        QCOMPARE(context->fetch<ConversationRecord>(byTitle), (QList<ConversationRecord *>{b, c}));
        context->remove(b);
        QCOMPARE(context->fetch<ConversationRecord>(byTitle), QList<ConversationRecord *>{c});
        // A record with a pending delete is hidden from a look-up by id as well, before any save,
        // while the unsaved c can already be found by its id.
        QVERIFY(!context->find<ConversationRecord>(b->id()));
        QCOMPARE(context->find<ConversationRecord>(c->id()), c);

        // Descending order, so with a limit of 1 the newest record, a at time 3, is expected. The
        // limit has to apply to the merged result, and the answer must be the same before and
        // after the save.
        auto limited = FetchDescriptor().sorted(ConversationRecord::CreatedAt, false);
        limited.limit = 1;
        QCOMPARE(context->fetch<ConversationRecord>(limited), QList<ConversationRecord *>{a});
        QVERIFY(context->save());
        QCOMPARE(context->fetch<ConversationRecord>(limited), QList<ConversationRecord *>{a});
        limited.limit = 2;
        QCOMPARE(context->fetch<ConversationRecord>(limited), (QList<ConversationRecord *>{a, c}));
        auto filtered = FetchDescriptor();
        // The filter is handed the base type. The cast is valid because this descriptor is used in
        // a fetch of ConversationRecord alone.
        filtered.filter = [](const Record &r) { return static_cast<const ConversationRecord &>(r).title() == "a"; };
        QCOMPARE(context->fetch<ConversationRecord>(filtered), QList<ConversationRecord *>{c});
        // Greater is strict: c at time 2 is left out and a at time 3 remains.
        QCOMPARE(context->fetch<ConversationRecord>(FetchDescriptor().whereOp(
                     ConversationRecord::CreatedAt, FetchDescriptor::Op::Greater, at(2))),
                 QList<ConversationRecord *>{a});
        // An invalid QVariant stands for a missing value. Both remaining conversations have no
        // provider, so both match; a plain SQL "= NULL" would match no row.
        QCOMPARE(context->fetch<ConversationRecord>(FetchDescriptor().whereEqual(ConversationRecord::ProviderID, QVariant())).size(), 2);
    }

    // Tests for a missing value sit between bound conditions and keep them in their places; the
    // few messages with attachments are found through their own index, which a store made
    // without it gets when it is opened.
    void absentValuesAreFoundBesideBoundConditions()
    {
        StoreFile file;
        QUuid withAttachment;
        {
            auto context = file.open()->mainContext();
            auto *a = context->insert(newConversation("a"));
            auto *b = context->insert(newConversation("b"));
            // Odd numbers go to a and even ones to b, so a holds m1, m3 and m5, created at 1001,
            // 1003 and 1005.
            for (int i = 0; i < 6; ++i)
                context->insert(newMessage(i % 2 ? a : b, QStringLiteral("m%1").arg(i), 1000 + i));
            auto *attached = context->insert(newMessage(a, QStringLiteral("with"), 2000));
            attached->setAttachmentsData(QByteArray("[]"));
            withAttachment = attached->id();
            QVERIFY(context->save());
        }
        const QString index = QStringLiteral("MessageRecord_attachmentsData_present");
        // The index is dropped while no context has the file open; the next opening has to put it
        // back, as it must for a store made without it.
        QCOMPARE(file.query(QStringLiteral("DROP INDEX \"%1\"").arg(index)), QString());

        auto context = file.open()->mainContext();
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = '%1'").arg(index)), QString("1"));
        // That the index exists is not enough: the query plan shows whether SQLite chooses it for
        // this condition. The plan text is also the failure message.
        const QString plan = file.plan("SELECT id FROM \"MessageRecord\" WHERE \"attachmentsData\" IS NOT NULL");
        QVERIFY2(plan.contains(index), qPrintable(plan));
        using Op = FetchDescriptor::Op;
        auto *a = context->fetch<ConversationRecord>(FetchDescriptor().whereEqual(ConversationRecord::Title, "a")).first();
        const auto present = FetchDescriptor().whereOp(MessageRecord::AttachmentsData, Op::NotEqual, QVariant());
        QCOMPARE(context->fetch<MessageRecord>(present).size(), 1);
        QCOMPARE(context->fetch<MessageRecord>(present).first()->id(), withAttachment);
        // Bound, absent, bound: each bound value meets its own column.
        const auto mixed = FetchDescriptor()
                               .whereEqual(MessageRecord::Conversation, a->id())
                               .whereEqual(MessageRecord::AttachmentsData, QVariant())
                               .whereOp(MessageRecord::CreatedAt, Op::Greater, at(1001));
        // Of a's messages, m1 at 1001 fails the strict comparison with 1001 and "with" fails for
        // having an attachment, which leaves m3 and m5. If the missing value used up a parameter
        // place, the date would be bound to the wrong spot and the result would differ.
        const QList<MessageRecord *> found = context->fetch<MessageRecord>(mixed);
        QStringList contents;
        for (MessageRecord *message : found)
            contents << message->content();
        // The descriptor asks for no order, so the contents are sorted here before they are
        // compared.
        contents.sort();
        QCOMPARE(contents, (QStringList{"m3", "m5"}));
        // The existence test and the fetch of a single column are given the same descriptors as
        // the fetches above and have to agree with them.
        QVERIFY(context->hasMatch<MessageRecord>(FetchDescriptor(mixed)));
        QCOMPARE(context->fetchValues(MessageRecord::entity(), MessageRecord::Content, present), QList<QVariant>{QVariant("with")});
    }

    // The conversations that hold messages, in one statement; unsaved messages or a pending
    // delete leave the answer to the per-record look-ups.
    void referencedTargetsAreTheRecordsSomethingRefersTo()
    {
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        auto *a = context->insert(newConversation("a"));
        auto *b = context->insert(newConversation("b"));
        auto *c = context->insert(newConversation("c"));
        context->insert(newMessage(a, QStringLiteral("one"), 1000));
        context->insert(newMessage(a, QStringLiteral("two"), 1001));
        context->insert(newMessage(c, QStringLiteral("three"), 1002));
        QVERIFY(!context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation));
        QVERIFY(context->save());
        const auto withMessages = context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation);
        // a has two messages but appears once, and b, which has none, does not appear.
        QCOMPARE(withMessages, std::optional(QSet<QUuid>{a->id(), c->id()}));

        auto *late = context->insert(newMessage(b, QStringLiteral("late"), 1003));
        QVERIFY(!context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation));
        QVERIFY(context->save());
        QCOMPARE(context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation),
                 std::optional(QSet<QUuid>{a->id(), b->id(), c->id()}));
        // A pending delete makes the stored answer stale just as a pending insert does: until the
        // save, the table still counts b as referred to.
        context->remove(late);
        QVERIFY(!context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation));
        QVERIFY(context->save());
        context->remove(c);
        QVERIFY(!context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation));
        QVERIFY(context->save());
        // The delete of c took its message along, and b lost its only message before that, so a
        // alone is left.
        QCOMPARE(context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation),
                 std::optional(QSet<QUuid>{a->id()}));
    }

    // Setters compare before they write: a signal tells of a real change, and setting an equal
    // value stays silent. Without this, observers would do needless work and two-way bindings
    // could keep triggering each other.
    void notificationsFireOncePerRealChange()
    {
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        auto *conversation = context->insert(newConversation());
        QVERIFY(context->save());
        QSignalSpy title(conversation, &ConversationRecord::titleChanged);
        QSignalSpy reasoningRaw(conversation, &ConversationRecord::reasoningRawChanged);
        QSignalSpy reasoning(conversation, &ConversationRecord::reasoningChanged);
        QSignalSpy mode(conversation, &ConversationRecord::permissionModeChanged);
        QSignalSpy summary(conversation, &ConversationRecord::summaryCoversUntilChanged);
        // "Chat" is the title that newConversation gives, so nothing changes here.
        conversation->setTitle("Chat"); // equal
        QCOMPARE(title.count(), 0);
        conversation->setTitle("Other");
        conversation->setTitle("Other");
        QCOMPARE(title.count(), 1);
        conversation->setReasoning(ReasoningLevel::medium); // already "medium"
        QCOMPARE(reasoning.count(), 0);
        // One attribute is seen through two properties, the raw text and the typed level; changing
        // it has to announce each of them once.
        conversation->setReasoning(ReasoningLevel::off);
        QCOMPARE(reasoningRaw.count(), 1);
        QCOMPARE(reasoning.count(), 1);
        // The mode was never set and already reads as manual, so setting manual must neither store
        // a value nor signal.
        conversation->setPermissionMode(AgentPermissionMode::manual); // stays absent
        QCOMPARE(mode.count(), 0);
        conversation->setSummaryCoversUntil(at(10));
        // The zone is one hour from UTC but the instant is still 10 ms after the epoch. Dates are
        // compared as instants, so the second call is no change.
        conversation->setSummaryCoversUntil(QDateTime::fromMSecsSinceEpoch(10, QTimeZone(3600))); // same instant
        QCOMPARE(summary.count(), 1);
        QVERIFY(context->save()); // saving changes nothing visible
        QCOMPARE(title.count(), 1);

        // The list of messages belongs to the other side of the relation, yet the conversation
        // announces it when a message is put under it and again when that message is detached.
        QSignalSpy messages(conversation, &ConversationRecord::messagesChanged);
        auto *message = context->insert(newMessage(conversation));
        QCOMPARE(messages.count(), 1);
        message->setConversation(nullptr);
        QCOMPARE(messages.count(), 2);
    }

    // A save tells which entities it wrote, so a listener can skip the saves of others.
    void aSaveTellsTheEntitiesItWrote()
    {
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        auto *conversation = context->insert(newConversation());
        QVERIFY(context->save());
        QVERIFY(context->lastSaveWrote(ConversationRecord::entity()));
        QVERIFY(!context->lastSaveWrote(MessageRecord::entity()));

        auto *message = context->insert(newMessage(conversation));
        QVERIFY(context->save());
        QVERIFY(context->lastSaveWrote(MessageRecord::entity()));
        // The new message altered the conversation's list, but the reference is kept in the
        // message's row, so the conversation's own table was not written.
        QVERIFY(!context->lastSaveWrote(ConversationRecord::entity()));

        message->setContent("Changed");
        QVERIFY(context->save());
        QVERIFY(context->lastSaveWrote(MessageRecord::entity()));

        context->remove(conversation); // cascades to the message
        QVERIFY(context->save());
        QVERIFY(context->lastSaveWrote(ConversationRecord::entity()));
        QVERIFY(context->lastSaveWrote(MessageRecord::entity()));

        // A save with nothing to write keeps the last answer and announces nothing.
        QSignalSpy saved(context.get(), &ModelContext::didSave);
        QVERIFY(context->save());
        QCOMPARE(saved.count(), 0);
    }

    // The id is taken by a row that this second context has not loaded, so insert has no reason to
    // refuse it and the clash comes to light only in the save. The save then has to fail as a
    // whole, leave the stored row as it was and let go of the rejected record.
    void duplicateIdFailsTheSaveAndLosesNothing()
    {
        StoreFile file;
        const QUuid id = QUuid::createUuid();
        {
            auto context = file.open()->mainContext();
            context->insert(std::make_unique<PersonaRecord>(id, "Original", "", "keep me", at(1)));
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *duplicate = context->insert(std::make_unique<PersonaRecord>(id, "Intruder", "", "replace", at(2)));
        QVERIFY(!context->save());
        QVERIFY(context->lastError());
        QCOMPARE(context->lastError()->kind(), StoreError::Kind::Constraint);
        // The failed record is no longer attached to the context. Otherwise each later save would
        // fail on it again, and the look-up of the id below would return the intruder instead of
        // the stored row.
        QCOMPARE(duplicate->state(), Record::State::Transient);
        QVERIFY(!duplicate->modelContext());
        QCOMPARE(file.count("PersonaRecord"), 1);
        QCOMPARE(file.query("SELECT prompt FROM PersonaRecord"), QStringLiteral("keep me"));
        auto *stored = context->find<PersonaRecord>(id);
        QVERIFY(stored && stored != duplicate);
        QCOMPARE(stored->name(), QStringLiteral("Original"));
    }

    // Deletion is final. From remove() on, setters are ignored without a signal, and after the
    // save the object cannot be inserted again. The pointer can still be read, so holders of a
    // deleted record see its last values.
    void deletedRecordsStayDeleted()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        auto *persona = context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), "P", "", "", at(1)));
        QVERIFY(context->save());
        QSignalSpy name(persona, &PersonaRecord::nameChanged);
        context->remove(persona);
        QVERIFY(persona->isDeleted());
        persona->setName("ghost"); // ignored
        QCOMPARE(persona->name(), QStringLiteral("P"));
        QVERIFY(context->save());
        QCOMPARE(persona->state(), Record::State::Deleted);
        persona->setName("ghost");
        // A refused insert returns null and leaves nothing pending, so the next save has nothing
        // to write and the row does not come back.
        QVERIFY(!context->insertRecord(persona));
        QVERIFY(!context->hasChanges());
        QVERIFY(context->save());
        QCOMPARE(name.count(), 0);
        QCOMPARE(file.count("PersonaRecord"), 0);
        QVERIFY(context->fetch<PersonaRecord>().isEmpty());

        // A pending insert that is deleted never reaches the store.
        auto *brief = context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), "B", "", "", at(1)));
        context->remove(brief);
        QCOMPARE(brief->state(), Record::State::Deleted);
        QVERIFY(context->save());
        QCOMPARE(file.count("PersonaRecord"), 0);
    }

    // The cascade has to reach messages in three conditions: loaded, not yet saved, and present
    // only as rows. It also has to catch those put under the conversation after it was removed but
    // before the save.
    void deletingAConversationDeletesItsMessages()
    {
        StoreFile file;
        QUuid keptID, goneID;
        {
            auto context = file.open()->mainContext();
            auto *gone = context->insert(newConversation("gone"));
            auto *kept = context->insert(newConversation("kept"));
            goneID = gone->id();
            keptID = kept->id();
            for (int i = 0; i < 3; ++i)
                context->insert(newMessage(gone, QString::number(i)));
            context->insert(newMessage(kept, "stays"));
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *gone = context->find<ConversationRecord>(goneID);
        // This loads just the message "0" of the deleted conversation; "1" and "2" stay unloaded
        // rows, which the fetches below must leave out even though the table still holds them.
        auto *loaded = context->fetch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Content, "0")).value(0);
        QVERIFY(loaded);
        auto *pending = context->insert(newMessage(gone, "pending"));
        context->remove(gone);
        QVERIFY(loaded->isDeleted());
        QCOMPARE(pending->state(), Record::State::Deleted);
        // Rows not loaded yet are gone from fetches too.
        QVERIFY(context->fetch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Conversation, goneID)).isEmpty());
        QCOMPARE(context->fetch<MessageRecord>().size(), 1);
        // Messages put under the deleted conversation go with it instead of failing the save.
        auto *late = context->insert(newMessage(gone, "late"));
        QCOMPARE(late->state(), Record::State::Deleted);
        auto *moved = context->insert(newMessage(context->find<ConversationRecord>(keptID), "moved"));
        // A move to a deleted conversation counts as a delete of the message, although it was
        // first inserted under a living one. It must also leave the list of the kept conversation,
        // which ends with one message.
        moved->setConversation(gone);
        QVERIFY(moved->isDeleted());
        QVERIFY(context->save());
        QCOMPARE(file.count("MessageRecord"), 1);
        QCOMPARE(file.query("SELECT content FROM MessageRecord"), QStringLiteral("stays"));
        QCOMPARE(context->find<ConversationRecord>(keptID)->messages().size(), 1);
    }

    // The context is held by a shared pointer and has to keep alive what it needs of the store, so
    // saving and fetching work after the container is gone.
    void contextOutlivesItsContainer()
    {
        StoreFile file;
        std::shared_ptr<ModelContext> context;
        {
            auto container = file.open();
            context = container->mainContext();
        }
        auto *conversation = context->insert(newConversation("after"));
        QVERIFY(context->save());
        QCOMPARE(context->fetch<ConversationRecord>(), QList<ConversationRecord *>{conversation});
        QCOMPARE(file.count("ConversationRecord"), 1);
    }

    // A save that fills the write-ahead log past its threshold returns without copying it back;
    // a thread of the store does, and the file then holds every page. Closing while it runs
    // waits for it and loses nothing.
    void largeSavesAreCopiedIntoTheFileOnAThreadOfTheirOwn()
    {
        StoreFile file;
        const QString filler(2000, QLatin1Char('x'));
        int saved = 0;
        {
            auto context = file.open()->mainContext();
            const WalCheckpointer *checkpointer = context->connection()->checkpointer();
            QVERIFY(checkpointer);
            // The number already saved is part of the content, so the texts of the second call go
            // on from 2500 instead of repeating those of the first.
            const auto saveMessages = [&](int count) {
                auto *conversation = context->insert(newConversation());
                for (int i = 0; i < count; ++i)
                    context->insert(newMessage(conversation, filler + QString::number(saved + i)));
                saved += count;
                return context->save();
            };
            // 2500 messages of over 2000 characters make about 5 MB of text, which is why the file
            // can be expected to pass 4,000,000 bytes once the log has been copied into it.
            QVERIFY(saveMessages(2500));
            // The copy finishes on another thread some time after save() has returned, so these
            // checks are repeated until they hold or time out; a plain QVERIFY would depend on
            // timing.
            QTRY_VERIFY(checkpointer->finishedCount() >= 1);
            QTRY_VERIFY(QFileInfo(file.path()).size() > 4'000'000);
            // Another large save, and the store closed at once.
            QVERIFY(saveMessages(2500));
        }
        // Leaving the block closed the store, perhaps in the middle of a copy. Both saves have to
        // be there, 5000 messages, by SQL and through a new context.
        QCOMPARE(file.count("MessageRecord"), saved);
        auto reopened = file.open()->mainContext();
        QCOMPARE(reopened->fetch<MessageRecord>().size(), saved);
    }

    // At the end of the process the log is copied into the file and emptied, while the store is
    // still open; what it held is in the file, and the next opening reads no log.
    void emptyingTheLogKeepsEverythingInTheFile()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        auto *conversation = context->insert(newConversation("kept"));
        for (int i = 0; i < 200; ++i)
            context->insert(newMessage(conversation, QStringLiteral("message %1").arg(i)));
        QVERIFY(context->save());
        const QFileInfo log(file.path() + QStringLiteral("-wal"));
        QVERIFY(log.exists() && log.size() > 0);
        container->emptyLog();
        // A new QFileInfo is made for each measurement because an existing one may return the size
        // it has cached; the object above would still report the log as it was before.
        QCOMPARE(QFileInfo(log.filePath()).size(), 0);
        QCOMPARE(file.count("MessageRecord"), 200);
        // Still open and writable.
        context->insert(newMessage(conversation, QStringLiteral("after")));
        QVERIFY(context->save());
        QCOMPARE(file.count("MessageRecord"), 201);
        auto inMemory = ModelContainer::inMemory(storeSchema());
        // An in-memory store has no log file, and the call has to return without throwing.
        inMemory->emptyLog();

        // A reader of another process holds the log: the quit waits briefly, not the whole
        // busy time-out, and loses nothing.
        context->insert(newMessage(conversation, QStringLiteral("while read")));
        QVERIFY(context->save());
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open_v2(file.path().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // BEGIN alone takes no lock in SQLite; it is the SELECT that fixes the reader's view of
        // the log. As long as that transaction is open, the log cannot be emptied.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM MessageRecord;", nullptr, nullptr, nullptr), SQLITE_OK);
        QElapsedTimer waited;
        waited.start();
        // Giving up with an error and returning quietly are both accepted. What counts is the time
        // spent, under two seconds, and that the 202 messages are there afterwards.
        try {
            container->emptyLog();
        } catch (const StoreError &) {
        }
        QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(reader);
        QCOMPARE(file.count("MessageRecord"), 202);

        // A save large enough to start copying the log in the background, emptied at once: the
        // quit waits for that copy instead of giving up on it and leaving the whole log behind.
        for (int i = 0; i < 3000; ++i)
            context->insert(newMessage(conversation, QString(2000, QChar('a' + i % 26))));
        QVERIFY(context->save());
        // Makes sure that the save really went past the threshold, counted in pages of 4096 bytes;
        // with a smaller log no background copy would start and the wait would go untested.
        QVERIFY(QFileInfo(log.filePath()).size() > WalCheckpointer::kThresholdPages * 4096);
        container->emptyLog();
        QCOMPARE(QFileInfo(log.filePath()).size(), 0);
        // The 202 messages from before and the 3000 of the loop.
        QCOMPARE(file.count("MessageRecord"), 3202);
    }

    void inMemoryStoreHasTheSameSchema()
    {
        auto container = ModelContainer::inMemory(storeSchema());
        QVERIFY(container->isInMemory());
        auto context = container->mainContext();
        // The main context is one shared object, while makeContext gives a separate one that sees
        // saved rows. Both contexts have to use the same in-memory database, or the second would
        // find no tables or rows.
        QCOMPARE(container->mainContext(), context);
        auto *conversation = context->insert(newConversation());
        context->insert(newMessage(conversation));
        context->insert(std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::video, "p", "m", "n", "",
                                                               QStringLiteral("generating"), std::nullopt, std::nullopt, at(1)));
        QVERIFY(context->save());
        auto other = container->makeContext();
        QCOMPARE(other->fetch<MessageRecord>().size(), 1);
        QCOMPARE(other->fetch<GeneratedMediaRecord>().size(), 1);
        // A second in-memory store is a different, empty store.
        QVERIFY(ModelContainer::inMemory(storeSchema())->mainContext()->fetch<ConversationRecord>().isEmpty());
    }

    // A record without unsaved changes takes over what another connection has saved when it is
    // next fetched. The object stays the same and its setter signals fire, so views bound to it
    // follow.
    void otherWritersAreFollowedByCleanRecords()
    {
        StoreFile file;
        auto container = file.open();
        auto mine = container->mainContext();
        auto *conversation = mine->insert(newConversation("one"));
        QVERIFY(mine->save());

        auto theirs = file.open()->mainContext(); // another connection
        theirs->find<ConversationRecord>(conversation->id())->setTitle("two");
        QVERIFY(theirs->save());

        QSignalSpy title(conversation, &ConversationRecord::titleChanged);
        // An observer that fetches again while the first fetch is delivering its changes.
        int nested = -1;
        connect(conversation, &ConversationRecord::titleChanged, this,
                [&] { nested = int(mine->fetch<ConversationRecord>().size()); });
        QCOMPARE(mine->fetch<ConversationRecord>(), QList<ConversationRecord *>{conversation});
        QCOMPARE(conversation->title(), QStringLiteral("two"));
        QCOMPARE(title.count(), 1);
        QCOMPARE(nested, 1);
    }

    // Each row fills one of two columns: raw bytes to write as the file, or SQL to run on a new
    // database. The cases are a page that is no database, tables of something else, a version
    // above the 1 this store writes, and the right version over a table that lacks its columns.
    void damagedFilesAreTold_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not a database") << QByteArray() << QByteArray(4096, 'x');
        QTest::newRow("foreign tables") << QByteArray("CREATE TABLE notes(x)") << QByteArray();
        QTest::newRow("newer version") << QByteArray("PRAGMA user_version = 2") << QByteArray();
        QTest::newRow("changed table")
            << QByteArray("CREATE TABLE ProviderRecord(id TEXT); PRAGMA user_version = 1") << QByteArray();
    }
    void damagedFilesAreTold()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, contents);
        StoreFile file;
        // Non-empty contents choose the raw file; otherwise the SQL is run through SQLite itself,
        // without the store, so that nothing of its schema is created beforehand.
        if (!contents.isEmpty()) {
            QFile out(file.path());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(contents);
        } else {
            sqlite3 *db = nullptr;
            sqlite3_open(file.path().toUtf8().constData(), &db);
            QCOMPARE(sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        try {
            file.open();
            // Reached only if opening did not throw. The failure has to be a StoreError of the
            // damage kind; another kind fails the check in the handler.
            QFAIL("opened a damaged store");
        } catch (const StoreError &error) {
            QVERIFY2(error.isDamage(), qPrintable(error.localizedDescription()));
        }
    }

    // Opening reads every page for damage only when the last run left the store without closing
    // it (its log holds frames) or the header cannot vouch for the file: a store closed cleanly
    // opens without reading its whole file, and damage is still found where it can be.
    void openingReadsEveryPageOnlyAfterAnUncleanEnd_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("closed cleanly") << "clean" << false << false;
        QTest::newRow("log left with frames") << "unclean" << true << false;
        QTest::newRow("broken page, log left") << "uncleanBroken" << true << true;
        QTest::newRow("cut short after a clean close") << "cut" << true << true;
        QTest::newRow("header not vouching for its size") << "unvouched" << true << false;
    }
    // One store is written and closed, then copied in the state to be tested, so that the damage
    // is done to a file no connection has open. checkedEveryPage() tells whether the full read
    // took place, and the 300 messages tell that the content is whole.
    void openingReadsEveryPageOnlyAfterAnUncleanEnd()
    {
        QFETCH(QString, state);
        QFETCH(bool, checked);
        QFETCH(bool, damaged);
        const StoreOptions checking{true, 0};
        StoreFile written;
        {
            auto context = written.open()->mainContext();
            auto *conversation = context->insert(newConversation());
            for (int i = 0; i < 300; ++i)
                context->insert(newMessage(conversation, QString(300, QChar('a' + i % 26))));
            QVERIFY(context->save());
        }
        StoreFile opened;
        const auto copy = [&](const QString &suffix) {
            // QFile::copy does not overwrite, so a file left at the target has to go first.
            QFile::remove(opened.path() + suffix);
            return QFile::copy(written.path() + suffix, opened.path() + suffix);
        };
        const auto overwrite = [&](qint64 at, const QByteArray &bytes) {
            QFile file(opened.path());
            // ReadWrite keeps the bytes around the patch, whereas WriteOnly on its own would cut
            // the file to nothing.
            return file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size();
        };
        // Matches both "unclean" and "uncleanBroken". The container and context have to live until
        // both files are copied: closing the last connection would copy the log back and remove
        // it, and the copy would look like a clean end.
        if (state.startsWith("unclean")) {
            // A copy taken while a run has the store open and has written to it: what a crash leaves.
            auto container = written.open();
            auto context = container->mainContext();
            context->insert(newConversation(QStringLiteral("after the clean close")));
            QVERIFY(context->save());
            QVERIFY(QFileInfo(written.path() + "-wal").size() > 0);
            QVERIFY(copy(QString()) && copy("-wal"));
        } else {
            // The size of a missing file is 0 as well, so this holds whether closing has removed
            // the log or emptied it.
            QVERIFY(QFileInfo(written.path() + "-wal").size() == 0);
            QVERIFY(copy(QString()));
        }
        const qint64 size = QFileInfo(opened.path()).size();
        // With more than 40 pages, the middle of the file is well away from the header, so the
        // overwritten page is one that opening alone need not read.
        QVERIFY(size > 40 * 4096);
        if (state == "uncleanBroken")
            QVERIFY(overwrite(size / 2 / 4096 * 4096, QByteArray(4096, '\x5a')));
        else if (state == "cut")
            QVERIFY(QFile(opened.path()).resize(size / 2));
        else if (state == "unvouched")
            QVERIFY(overwrite(92, QByteArray(4, '\x00'))); // "valid for" no longer matches the change counter
        try {
            auto container = ModelContainer::open(opened.path(), storeSchema(), checking);
            QVERIFY2(!damaged, "opened a damaged store");
            QCOMPARE(container->mainContext()->connection()->checkedEveryPage(), checked);
            // The conversation added for the unclean states has no messages, so 300 is right for
            // each state that opens.
            QCOMPARE(container->mainContext()->fetch<MessageRecord>().size(), 300);
        } catch (const StoreError &error) {
            QVERIFY2(damaged, qPrintable(error.localizedDescription()));
            QVERIFY(error.isDamage());
        }
    }

    // A missing folder says nothing about the condition of the store. It is reported as Transient,
    // so a caller can try again instead of treating the data as lost.
    void unreachableFolderIsTransient()
    {
        try {
            ModelContainer::open(QStringLiteral("/nonexistent-folder/x/HalvernLocal.store"), storeSchema());
            QFAIL("opened a store in a missing folder");
        } catch (const StoreError &error) {
            QCOMPARE(error.kind(), StoreError::Kind::Transient);
        }
    }

    // Ties the schema to the meta-objects: a column added without a property and a notify signal
    // fails here by name, before a binding silently stops updating.
    void everyAttributeIsAnObservableProperty()
    {
        for (const EntityDescriptor *entity : storeSchema().entities) {
            std::unique_ptr<Record> record(entity->make());
            const QMetaObject *meta = record->metaObject();
            // Starts after the first column, which this check leaves out. An unknown name gives
            // index -1 and with it an invalid property, so a missing one ends in the message below
            // and not in a crash.
            for (size_t c = 1; c < entity->columns.size(); ++c) {
                const QMetaProperty property = meta->property(meta->indexOfProperty(entity->columns[c].name));
                QVERIFY2(property.isValid() && property.hasNotifySignal(),
                         qPrintable(QStringLiteral("%1.%2").arg(entity->name, entity->columns[c].name)));
            }
            // Goes through the properties the record class declares itself, which includes derived
            // ones that have no column, such as the typed reasoning level.
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
                QVERIFY2(meta->property(i).hasNotifySignal(), meta->property(i).name());
        }
        // This record is never put into a context: its properties can be read without a store. A
        // missing optional reads as an invalid QVariant, which differs from an empty string.
        auto conversation = newConversation();
        QCOMPARE(conversation->property("title").toString(), QStringLiteral("Chat"));
        QCOMPARE(conversation->property("reasoning").value<ReasoningLevel>(), ReasoningLevel::medium);
        QVERIFY(!conversation->property("workspacePath").isValid());
        QCOMPARE(conversation->property("id").toString(), conversation->idText());
    }

    void storeFilesArePrivate()
    {
        StoreFile file;
        // The context is kept until the end of the slot because closing the last connection would
        // normally remove the log, whose permissions are checked too.
        auto context = file.open()->mainContext();
        context->insert(newConversation());
        QVERIFY(context->save());
        // The log holds the same content as the main file until it is copied back, so neither may
        // be readable by the group or by others.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")})
            QCOMPARE(QFile(file.path() + suffix).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
    }
};

// A class with Q_OBJECT defined in a .cpp file needs the generated .moc included below it; without
// that its meta-object would be undefined at link time.
HALVERN_TEST(StoreEngineTest)
#include "StoreEngineTest.moc"
