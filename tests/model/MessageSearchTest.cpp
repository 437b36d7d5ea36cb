#include "StoreFixture.h"
#include "TestRegistry.h"

#include "Await.h"

#include "model/search/MessageSearch.h"
#include "model/search/SqlSearchFunctions.h"
#include "model/search/TextFolding.h"
#include "model/store/GramIndexFiller.h"
#include "model/store/StoreConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace halvern;
using namespace halvern::test;

namespace {

QString gramTable(const StoreFile &file)
{
    return file.query("SELECT name FROM sqlite_schema WHERE name GLOB 'MessageRecord_content_grams_icu*' AND type = 'table' AND name NOT GLOB '*_upto'");
}

// The last rowid the index of short needles holds.
qint64 heldRows(const StoreFile &file)
{
    return file.query(QStringLiteral("SELECT upto FROM \"%1_upto\"").arg(gramTable(file))).toLongLong();
}

// Empties the index of short needles, as a store made before it has it at its next opening.
void forgetShortNeedleIndex(const StoreFile &file)
{
    const QString table = gramTable(file);
    QCOMPARE(file.query(QStringLiteral("INSERT INTO \"%1\"(\"%1\") VALUES ('delete-all')").arg(table)), QString());
    QCOMPARE(file.query(QStringLiteral("UPDATE \"%1_upto\" SET upto = 0").arg(table)), QString());
}

// The conversations a plain scan of the messages as the context shows them finds.
QSet<QUuid> scanOf(ModelContext &context, const QString &needle)
{
    QSet<QUuid> found;
    const std::string folded = foldText(needle.trimmed());
    for (MessageRecord *message : context.fetch<MessageRecord>()) {
        const QByteArray hay = message->content().toUtf8();
        if (message->conversationID() && foldedContains(std::string_view(hay.constData(), size_t(hay.size())), folded))
            found.insert(*message->conversationID());
    }
    return found;
}

} // namespace

class MessageSearchTest : public QObject {
    Q_OBJECT

private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("found");
        QTest::newRow("accents and case") << "CAFÉ crème" << "cafe" << true;
        QTest::newRow("inner space kept") << "CAFÉ crème" << "é cre" << true;
        QTest::newRow("inner space must appear") << "CAFÉcrème" << "e cr" << false;
        QTest::newRow("ascii case") << "Hello World" << "WORLD" << true;
        QTest::newRow("ascii absent") << "Hello World" << "worlds" << false;
        QTest::newRow("ascii text, accented needle") << "resume" << "résumé" << true;
        QTest::newRow("decomposed text") << QString("cafe\u0301") << "CAFÉ" << true;
        QTest::newRow("sharp s folds to ss") << "Straße" << "STRASSE" << true;
        QTest::newRow("greek") << "ΑΘΗΝΑ" << "αθηνα" << true;
        QTest::newRow("ligature") << QString("e\uFB03cient") << "efficient" << true;
        QTest::newRow("cjk") << "东京的咖啡" << "咖啡" << true;
        QTest::newRow("emoji") << "party 🎉 time" << "🎉 T" << true;
        QTest::newRow("needle longer") << "ab" << "abc" << false;
        QTest::newRow("single letter at end") << "xyZ" << "z" << true;
        QTest::newRow("non-ascii text, ascii needle absent") << "über" << "ubex" << false;
        QTest::newRow("non-ascii text, needle in its ascii part") << "café zx" << "ZX" << true;
        QTest::newRow("non-ascii text, needle only through folding") << "Zürich" << "zu" << true;
        QTest::newRow("non-ascii text, rarest letter only from a fold") << "Maß" << "ss" << true;
        QTest::newRow("non-ascii text, rarest letter from a one-letter fold") << "façade" << "CA" << true;
        QTest::newRow("non-ascii text, rarest letter nowhere") << "crème brûlée" << "zu" << false;
        QTest::newRow("non-ascii text, rarest letter elsewhere") << "crème Zoo" << "ze" << false;
        QTest::newRow("cjk needle absent among cjk") << "东京的咖啡" << "茶" << false;
        QTest::newRow("cjk needle after accents") << "é 东京的咖啡" << "咖" << true;
    }
    void folding()
    {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, found);
        const QByteArray hay = haystack.toUtf8();
        QCOMPARE(foldedContains(std::string_view(hay.constData(), size_t(hay.size())), foldText(needle)), found);
    }

    void invalidUtf8IsSearchedAsBytes()
    {
        const std::string hay = "ab\xff\xfe" "Cd";
        QVERIFY(foldedContains(hay, foldText("cd")));
        QVERIFY(!foldedContains(hay, foldText("é")));
    }

    void searchFindsConversations()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        auto *a = context->insert(newConversation("A"));
        auto *b = context->insert(newConversation("B"));
        auto *c = context->insert(newConversation("C"));
        context->insert(newMessage(a, "Un CAFÉ crème, s'il vous plaît"));
        context->insert(newMessage(a, "another cafe"));
        context->insert(newMessage(b, "nothing here"));
        context->insert(newMessage(c, "Café au lait"));
        context->insert(newMessage(nullptr, "cafe without a conversation"));
        // Found before saving (pending inserts) and after (the store's own function).
        QCOMPARE(searchConversations(" cafe ", *context), QSet<QUuid>({a->id(), c->id()}));
        QVERIFY(context->save());
        QCOMPARE(searchConversations(" cafe ", *context), QSet<QUuid>({a->id(), c->id()}));
        auto fresh = file.open()->mainContext();
        QCOMPARE(searchConversations("CAFÉ CRÈME", *fresh), QSet<QUuid>({a->id()}));
        QCOMPARE(searchConversations("nothing", *fresh), QSet<QUuid>({b->id()}));
        QVERIFY(searchConversations(" \n\t ", *fresh).isEmpty());
        QVERIFY(searchConversations("é cafe", *fresh).isEmpty());

        // A pending change is searched as it is now.
        auto *edited = fresh->fetch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Content, "nothing here")).first();
        edited->setContent("now a cafe too");
        QVERIFY(searchConversations("cafe", *fresh).contains(b->id()));
    }

    void indexFollowsEveryChange()
    {
        StoreFile file;
        QUuid a, b;
        QUuid edited, removed;
        {
            auto container = file.open();
            auto context = container->mainContext();
            auto *ca = context->insert(newConversation("A"));
            auto *cb = context->insert(newConversation("B"));
            a = ca->id();
            b = cb->id();
            edited = context->insert(newMessage(ca, "Zürich trip"))->id();
            removed = context->insert(newMessage(cb, "zurich again"))->id();
            context->insert(newMessage(cb, "xy"));
            QVERIFY(context->save());
            context->find<MessageRecord>(edited)->setContent("Genève trip");
            context->remove(context->find<MessageRecord>(removed));
            QVERIFY(context->save());
        }
        auto fresh = file.open()->mainContext();
        QVERIFY(searchConversations("zurich", *fresh).isEmpty());
        QCOMPARE(searchConversations("geneve", *fresh), QSet<QUuid>({a}));
        QCOMPARE(searchConversations("XY", *fresh), QSet<QUuid>({b})); // too short for trigrams: scanned
        QCOMPARE(searchConversations("p", *fresh), QSet<QUuid>({a}));

        // Deleting a conversation deletes its messages through the store, and their index entries.
        fresh->remove(fresh->find<ConversationRecord>(a));
        QVERIFY(fresh->save());
        QVERIFY(searchConversations("geneve", *file.open()->mainContext()).isEmpty());
    }

    void storeWithoutIndexGetsOneAtOpening()
    {
        StoreFile file;
        QUuid a;
        {
            auto container = file.open();
            auto context = container->mainContext();
            auto *c = context->insert(newConversation("A"));
            a = c->id();
            context->insert(newMessage(c, "Crème brûlée"));
            QVERIFY(context->save());
        }
        const QString table = file.query("SELECT name FROM sqlite_schema WHERE name GLOB 'MessageRecord_content_search_icu*' AND type = 'table'");
        QVERIFY(!table.isEmpty());
        file.query(QStringLiteral("DROP TABLE \"%1\"").arg(table));
        for (const char *trigger : {"update", "delete"})
            file.query(QStringLiteral("DROP TRIGGER \"MessageRecord_content_search_%1\"").arg(trigger));
        QVERIFY(file.query("SELECT name FROM sqlite_schema WHERE name GLOB 'MessageRecord_content_search*'").isEmpty());
        QCOMPARE(searchConversations("CREME BRULEE", *file.open()->mainContext()), QSet<QUuid>({a}));
        // Deletes and updates are followed by triggers; inserts are indexed by the save itself.
        QCOMPARE(file.query("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name GLOB 'MessageRecord_content_search*'"),
                 QString("2"));
    }

    // A store made when every insert was indexed by a trigger loses that trigger at opening,
    // so a new row is indexed once: deleting it leaves nothing behind to be found.
    void perRowInsertTriggerOfOlderStoresIsDropped()
    {
        StoreFile file;
        QUuid a;
        {
            auto context = file.open()->mainContext();
            a = context->insert(newConversation("A"))->id();
            QVERIFY(context->save());
        }
        const QString table = file.query("SELECT name FROM sqlite_schema WHERE name GLOB 'MessageRecord_content_search_icu*' AND type = 'table'");
        QCOMPARE(file.query(QStringLiteral("CREATE TRIGGER \"MessageRecord_content_search_insert\" AFTER INSERT ON \"MessageRecord\" "
                                           "BEGIN INSERT INTO \"%1\"(rowid, folded) SELECT new.rowid, halvern_fold(new.\"content\") "
                                           "WHERE new.\"content\" IS NOT NULL; END").arg(table)),
                 QString());
        const char *const triggers = "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name GLOB 'MessageRecord_content_search*'";
        QCOMPARE(file.query(triggers), QString("3"));
        auto container = file.open();
        QCOMPARE(file.query(triggers), QString("2"));
        auto context = container->mainContext();
        auto *message = context->insert(newMessage(context->find<ConversationRecord>(a), "zebra crossing"));
        QVERIFY(context->save());
        QCOMPARE(searchConversations("zebra", *file.open()->mainContext()), QSet<QUuid>({a}));
        context->remove(message);
        QVERIFY(context->save());
        QVERIFY(searchConversations("zebra", *file.open()->mainContext()).isEmpty());
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"zeb\"'").arg(table)), QString("0"));
    }

    // One save with inserts, changes and deletes over many rows: each is found by what it holds
    // now, in the index and in the scan, and the index holds each row once.
    void bulkSaveIndexesEveryInsertedRowOnce()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        auto *a = context->insert(newConversation("A"));
        auto *b = context->insert(newConversation("B"));
        auto *edited = context->insert(newMessage(a, "Ångström units"));
        auto *removed = context->insert(newMessage(b, "obsolete note"));
        QVERIFY(context->save());
        for (int i = 0; i < 500; ++i)
            context->insert(newMessage(i % 2 ? a : b, QStringLiteral("row %1 of the batch").arg(i)));
        context->insert(newMessage(b, "Smörgåsbord"));
        edited->setContent("now angstroms");
        context->remove(removed);
        QVERIFY(context->save());
        auto fresh = file.open()->mainContext();
        QCOMPARE(searchConversations("SMORGASBORD", *fresh), QSet<QUuid>({b->id()}));
        QCOMPARE(searchConversations("angstrom", *fresh), QSet<QUuid>({a->id()}));
        QVERIFY(searchConversations("units", *fresh).isEmpty());
        QVERIFY(searchConversations("obsolete", *fresh).isEmpty());
        QCOMPARE(searchConversations("row 499 of", *fresh), QSet<QUuid>({a->id()}));
        QCOMPARE(searchConversations("row 498 of", *fresh), QSet<QUuid>({b->id()}));
        const QString table = file.query("SELECT name FROM sqlite_schema WHERE name GLOB 'MessageRecord_content_search_icu*' AND type = 'table'");
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"of the batch\"'").arg(table)), QString("500"));
    }

    // Needles too short for the index: every message is read, stored or pending, and the
    // conversations found are exactly those with a message whose folded text holds the needle.
    void shortNeedlesMatchTheFoldedText_data()
    {
        QTest::addColumn<QString>("needle");
        for (const char *needle : {"e", "É", "zu", "ss", "ß", "咖", "🎉", "q", "Ω", " c", "xy"})
            QTest::newRow(needle) << QString::fromUtf8(needle);
    }
    void shortNeedlesMatchTheFoldedText()
    {
        QFETCH(QString, needle);
        StoreFile file;
        const QStringList texts{"Zürich", "CAFÉ", "Straße", "东京的咖啡", "party 🎉", "quiet", "ωμέγα", "xy",
                                "abc", "Ångström", "", "café crème"};
        QList<QUuid> owners;
        {
            auto context = file.open()->mainContext();
            for (const QString &text : texts) {
                auto *conversation = context->insert(newConversation(text));
                owners << conversation->id();
                context->insert(newMessage(conversation, "nothing to see"));
                context->insert(newMessage(conversation, text));
            }
            QVERIFY(context->save());
        }
        const auto expected = [&](const QStringList &now) {
            QSet<QUuid> found;
            for (int i = 0; i < now.size(); ++i) {
                const QByteArray hay = now[i].toUtf8();
                if (foldedContains(std::string_view(hay.constData(), size_t(hay.size())), foldText(needle.trimmed()))
                    || foldedContains("nothing to see", foldText(needle.trimmed())))
                    found.insert(owners[i]);
            }
            return found;
        };
        auto context = file.open()->mainContext();
        QCOMPARE(searchConversations(needle, *context), expected(texts));
        // With a pending change the context's own view counts.
        QStringList changed = texts;
        changed[0] = QStringLiteral("Genève");
        auto *first = context->fetch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Content, texts[0])).first();
        first->setContent(changed[0]);
        QCOMPARE(searchConversations(needle, *context), expected(changed));
    }

    // Among many conversations of which few hold the needle, the ones that do are found,
    // whether they come early or late in the store.
    void shortNeedleInFewOfManyConversations()
    {
        StoreFile file;
        QList<QUuid> ids;
        {
            auto context = file.open()->mainContext();
            for (int i = 0; i < 150; ++i) {
                auto *conversation = context->insert(newConversation(QStringLiteral("C%1").arg(i)));
                ids << conversation->id();
                context->insert(newMessage(conversation, QStringLiteral("plain words only")));
                context->insert(newMessage(conversation, i == 3 ? QStringLiteral("a Zq here")
                                                         : i == 120 ? QStringLiteral("Straße ZQ")
                                                                    : QStringLiteral("more plain words")));
            }
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        QCOMPARE(searchConversations("zq", *context), QSet<QUuid>({ids[3], ids[120]}));
        QCOMPARE(searchConversations("SS", *context), QSet<QUuid>({ids[120]}));
        QCOMPARE(searchConversations("p", *context).size(), 150);
        QVERIFY(searchConversations("ü", *context).isEmpty());
    }

    // A store large enough that a short needle is read in parts at once (on a machine with more
    // than one core): 12,000 messages of 197 conversations, each conversation's messages spread
    // over the whole table. A rare needle is read in one pass split by rows, with matches on
    // every boundary of two, three or four parts, each of another conversation; a needle in
    // every ninth message of every other conversation is asked conversation by conversation, split by conversations.
    void shortNeedlesInALargeStoreAreFoundByEveryPart()
    {
        constexpr int conversations = 197;
        constexpr int messages = 12000;
        const QList<int> rare{0, 1, 2999, 3000, 3999, 4000, 4001, 5999, 6000, 6001, 7999, 8000, 8001, 8999, 9000, 9001, 11999};
        StoreFile file;
        QList<QUuid> ids;
        {
            auto context = file.open()->mainContext();
            QList<ConversationRecord *> records;
            for (int c = 0; c < conversations; ++c) {
                records << context->insert(newConversation(QStringLiteral("C%1").arg(c)));
                ids << records.last()->id();
            }
            for (int i = 0; i < messages; ++i) {
                QString text = QStringLiteral("plain words of an ordinary reply, number %1").arg(i % 7);
                if (rare.contains(i))
                    text += i == 8000 ? QStringLiteral(" à Zqé") : QStringLiteral(" ZQ");
                if (i % 9 == 0 && i % conversations % 2 == 0)
                    text += QStringLiteral(" kx");
                context->insert(newMessage(records[i % conversations], text));
            }
            QVERIFY(context->save());
        }
        auto container = ModelContainer::open(file.path(), storeSchema(), StoreOptions{false, 8 * 1024 * 1024});
        auto context = container->mainContext();
        QSet<QUuid> rareOwners;
        for (int i : rare)
            rareOwners.insert(ids[i % conversations]);
        QCOMPARE(rareOwners.size(), rare.size());
        QCOMPARE(searchConversations("zq", *context), rareOwners);
        QSet<QUuid> even;
        for (int c = 0; c < conversations; c += 2)
            even.insert(ids[c]);
        QCOMPARE(searchConversations("KX", *context), even);
        QVERIFY(searchConversations("zx", *context).isEmpty());
        QCOMPARE(searchConversations("y", *context).size(), conversations);
        // Nothing is left open: the store still saves.
        auto *extra = context->insert(newConversation("D"));
        context->insert(newMessage(extra, "a zq at last"));
        QVERIFY(context->save());
        rareOwners.insert(extra->id());
        QCOMPARE(searchConversations("zq", *context), rareOwners);
    }

    // Opening and reading records leave nothing of the store file mapped (so the lookups of a
    // launch keep no pages of it resident); the first search maps it for its scans, with the
    // same results.
    void theFileIsMappedFromTheFirstSearchOn()
    {
        StoreFile file;
        QList<QUuid> ids;
        {
            auto context = file.open()->mainContext();
            for (int i = 0; i < 20; ++i) {
                auto *conversation = context->insert(newConversation(QStringLiteral("C%1").arg(i)));
                ids << conversation->id();
                context->insert(newMessage(conversation, i == 7 ? QStringLiteral("the Zq one") : QStringLiteral("plain")));
            }
            QVERIFY(context->save());
        }
        const auto mapped = [&file] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(file.path().toUtf8() + '\n');
        };
        // The opening's check reads every page through the map, and leaves nothing mapped.
        auto container = ModelContainer::open(file.path(), storeSchema(), StoreOptions{true, 8 * 1024 * 1024});
        auto context = container->mainContext();
        QCOMPARE(context->fetch<MessageRecord>().size(), 20);
        QVERIFY(!mapped());
        QCOMPARE(searchConversations("zq", *context), QSet<QUuid>({ids[7]}));
        QVERIFY(mapped());
        QCOMPARE(searchConversations("the zq", *context), QSet<QUuid>({ids[7]}));
        QCOMPARE(searchConversations("plain", *context).size(), 19);
    }

    // Needles of every kind over a store of mixed text, after inserts, changes and deletes:
    // each finds exactly the conversations a plain scan of the stored texts finds, whichever way
    // the search takes (an index for a rare needle, conversation by conversation for a common one).
    void everyNeedleFindsWhatAPlainScanFinds_data()
    {
        QTest::addColumn<QString>("needle");
        for (const char *needle : {"e", "q", "É", "ß", "咖", "zu", "ss", "th", "zx", " c", "the", "loader", "CAFE",
                                   "zürich", "咖啡馆", "東京", "quagor", "absent words", "🎉", "ωμ", "\"", "a\"b"})
            QTest::newRow(needle) << QString::fromUtf8(needle);
    }
    void everyNeedleFindsWhatAPlainScanFinds()
    {
        QFETCH(QString, needle);
        static const QStringList pieces{
            QStringLiteral("The loader reads every file and merges them."), QStringLiteral("Crème brûlée in Zürich"),
            QStringLiteral("我们今天在东京的咖啡馆讨论了这个问题"), QStringLiteral("東京の喫茶店で話しました"),
            QStringLiteral("Straße und Maß"), QStringLiteral("quagorhex"), QStringLiteral("ok"), QStringLiteral("e"),
            QStringLiteral("party 🎉 time"), QStringLiteral("ωμέγα"), QStringLiteral("say \"a\"b\" twice"),
            QStringLiteral("plain words of an ordinary reply"), QStringLiteral("x")};
        StoreFile file;
        QList<ConversationRecord *> conversations;
        QList<MessageRecord *> messages;
        auto container = file.open();
        auto context = container->mainContext();
        for (int c = 0; c < 60; ++c)
            conversations << context->insert(newConversation(QStringLiteral("C%1").arg(c)));
        // Common pieces everywhere, rare ones in a few conversations only.
        for (int i = 0; i < 1800; ++i) {
            const int piece = i % 7 == 0 ? int(i / 7 % pieces.size()) : 11;
            messages << context->insert(newMessage(conversations[(i * 13) % 60], pieces[piece] + QStringLiteral(" %1").arg(i % 3)));
        }
        QVERIFY(context->save());
        // A short search of the saved store; the changes that follow reach the index of short
        // needles through the triggers and the saves.
        searchConversations(QStringLiteral("q"), *file.open()->mainContext());
        for (int i = 0; i < messages.size(); i += 97)
            messages[i]->setContent(pieces[i % pieces.size()].toUpper());
        for (int i = 5; i < messages.size(); i += 89)
            context->remove(messages[i]);
        // The newest row goes and its rowid is taken again by a new one.
        context->remove(messages.last());
        QVERIFY(context->save());
        context->insert(newMessage(conversations[7], pieces[5] + QStringLiteral(" ß zu 咖")));
        QVERIFY(context->save());

        auto reopened = file.open();
        auto fresh = reopened->mainContext();
        QSet<QUuid> scanned;
        const std::string folded = foldText(needle.trimmed());
        for (MessageRecord *message : fresh->fetch<MessageRecord>(FetchDescriptor())) {
            const QByteArray hay = message->content().toUtf8();
            if (foldedContains(std::string_view(hay.constData(), size_t(hay.size())), folded) && message->conversationID())
                scanned.insert(*message->conversationID());
        }
        QCOMPARE(searchConversations(needle, *reopened->mainContext()), scanned);
    }

    // The index of short needles holds each message under each of its characters and pairs
    // of characters once, as folded: it answers one- and two-letter needles without reading texts.
    // Saves keep it complete: new messages join it with their save, changes and deletes reach it
    // at once, and so does a new message that takes the rowid of one deleted at the end.
    void shortNeedleIndexHoldsEachMessageOnce()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        auto *c = context->insert(newConversation("A"));
        context->insert(newMessage(c, "Maß Maß"));
        context->insert(newMessage(c, "MASS"));
        auto *gone = context->insert(newMessage(c, "ss"));
        QVERIFY(context->save());
        const QString table = gramTable(file);
        QVERIFY(!table.isEmpty());
        const auto count = [&](const char *gram) {
            return file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"%2\"'").arg(table, QLatin1String(gram)));
        };
        QCOMPARE(count("7373"), QString("3")); // "ss", in all three, with their save
        QCOMPARE(searchConversations("SS", *file.open()->mainContext()), QSet<QUuid>({c->id()}));
        context->remove(gone);
        QVERIFY(context->save());
        QCOMPARE(count("7373"), QString("2"));
        QCOMPARE(count("6d"), QString("2"));   // "m"
        QCOMPARE(count("2073"), QString("0")); // " s" is nowhere
        // The rowid of the deleted last message is taken again: indexed with the save.
        context->insert(newMessage(c, "xs"));
        QVERIFY(context->save());
        QCOMPARE(count("7873"), QString("1"));
        context->insert(newMessage(c, "qs"));
        QVERIFY(context->save());
        QCOMPARE(count("7173"), QString("1"));
        QCOMPARE(searchConversations("qs", *file.open()->mainContext()), QSet<QUuid>({c->id()}));
    }

    // Messages stored at once (an import) are in the index of short needles when their save
    // ends: the index is complete, so the next short search can rely on it.
    void shortNeedleIndexIsCompleteAfterABulkSave()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        auto *a = context->insert(newConversation("A"));
        context->insert(newMessage(a, "before"));
        QVERIFY(context->save());
        for (int i = 0; i < 5000; ++i)
            context->insert(newMessage(a, i % 1000 == 7 ? QStringLiteral("a rare jq") : QStringLiteral("plain text %1").arg(i)));
        QVERIFY(context->save());
        const QString table = gramTable(file);
        QCOMPARE(heldRows(file), file.query("SELECT max(rowid) FROM \"MessageRecord\"").toLongLong());
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"6a71\"'").arg(table)), QString("5"));
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"65\"'").arg(table)), QString("5001"));
    }

    // A store far ahead of its index of short needles (one made before the index, or restored)
    // has it filled in the background after opening; every search meanwhile reads the texts
    // and finds what a plain scan finds, and so does every search afterwards, through the index.
    void farBehindShortNeedleIndexIsFilledInTheBackground()
    {
        constexpr int messages = 6000;
        const QList<int> rare{0, 2007, messages - 1};
        StoreFile file;
        QSet<QUuid> owners;
        {
            auto context = file.open()->mainContext();
            QList<ConversationRecord *> records;
            for (int c = 0; c < 50; ++c)
                records << context->insert(newConversation(QStringLiteral("C%1").arg(c)));
            for (int i = 0; i < messages; ++i) {
                ConversationRecord *owner = records[i % records.size()];
                context->insert(newMessage(owner, rare.contains(i) ? QStringLiteral("a qz here") : QStringLiteral("plain text")));
                if (rare.contains(i))
                    owners.insert(owner->id());
            }
            QVERIFY(context->save());
        }
        forgetShortNeedleIndex(file);
        auto container = file.open();
        auto context = container->mainContext();
        QCOMPARE(searchConversations(QStringLiteral("QZ"), *context), owners);
        QCOMPARE(searchConversations(QStringLiteral("x"), *context).size(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(!context->connection()->isFillingGramIndex(), 60000);
        QCOMPARE(heldRows(file), file.query("SELECT max(rowid) FROM \"MessageRecord\"").toLongLong());
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"717a\"'").arg(gramTable(file))), QString("3"));
        QCOMPARE(searchConversations(QStringLiteral("qz"), *context), owners);
    }

    // A step of the background fill ends when its time is up, however few rows that was (one
    // at the least), and takes every row when there is time for them: bounded by time, never
    // by a count of rows.
    void aFillStepIsBoundedByTime_data()
    {
        QTest::addColumn<int>("textBytes");
        QTest::newRow("short texts") << 20;
        QTest::newRow("100 KB texts") << 100 * 1024;
    }
    // A message of megabytes takes a quarter of a second to break into grams: that is done
    // outside the write lock, so a save waits a few milliseconds for a fill step at most, and the
    // index still ends up holding every row.
    void aFillStepHoldsTheWriteLockBrieflyWhateverOneMessagesSize()
    {
        StoreFile file;
        GramIndexFiller::Statements statements;
        {
            auto container = file.open();
            auto context = container->mainContext();
            auto *c = context->insert(newConversation("A"));
            QString big;
            while (big.size() < 8 * 1024 * 1024)
                big += QStringLiteral("Lorem ipsum dolor sit amet %1, consectetur. ").arg(big.size());
            context->insert(newMessage(c, QStringLiteral("first")));
            context->insert(newMessage(c, big));
            context->insert(newMessage(c, QStringLiteral("zq last")));
            QVERIFY(context->save());
            statements = context->connection()->gramIndexStatements(
                context->connection()->entityIndex(MessageRecord::entity()), MessageRecord::Content);
        }
        forgetShortNeedleIndex(file);
        std::atomic<bool> done = false;
        std::thread filling([&] {
            sqlite::Database db(file.path());
            registerSearchFunctions(db.handle());
            // As the filler waits for a save holding the lock, and tries again after a busy step.
            sqlite3_busy_timeout(db.handle(), 5000);
            QElapsedTimer clock;
            clock.start();
            for (int busy = 0; busy < 1000;) {
                try {
                    if (GramIndexFiller::step(db, statements, GramIndexFiller::stepBudgetNs, [&] { return clock.nsecsElapsed(); }))
                        break;
                } catch (const StoreError &) {
                    ++busy;
                }
            }
            done = true;
        });
        // A writer that takes the lock again and again, as saves do, timing each wait.
        sqlite::Database writer(file.path());
        sqlite3_busy_timeout(writer.handle(), 10000);
        qint64 longestWaitMs = 0;
        while (!done) {
            QElapsedTimer wait;
            wait.start();
            writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
            longestWaitMs = std::max(longestWaitMs, wait.elapsed());
            writer.exec(QStringLiteral("COMMIT"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        filling.join();
        QVERIFY2(longestWaitMs < 100, qPrintable(QStringLiteral("a save waited %1 ms").arg(longestWaitMs)));
        QCOMPARE(heldRows(file), 3);
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"7a71\"'").arg(gramTable(file))), QString("1"));
    }

    void aFillStepIsBoundedByTime()
    {
        QFETCH(int, textBytes);
        constexpr int messages = 40;
        StoreFile file;
        GramIndexFiller::Statements statements;
        {
            auto container = file.open();
            auto context = container->mainContext();
            auto *c = context->insert(newConversation("A"));
            for (int i = 0; i < messages; ++i)
                context->insert(newMessage(c, QString(textBytes, QChar(u'a' + i % 26))));
            QVERIFY(context->save());
            statements = context->connection()->gramIndexStatements(
                context->connection()->entityIndex(MessageRecord::entity()), MessageRecord::Content);
        }
        forgetShortNeedleIndex(file);
        sqlite::Database db(file.path());
        registerSearchFunctions(db.handle());
        // A clock on which the whole budget passes between two looks.
        qint64 ticks = 0;
        const auto slow = [&ticks] { return ticks += GramIndexFiller::stepBudgetNs; };
        QVERIFY(!GramIndexFiller::step(db, statements, GramIndexFiller::stepBudgetNs, slow));
        QCOMPARE(heldRows(file), 1);
        QVERIFY(!GramIndexFiller::step(db, statements, GramIndexFiller::stepBudgetNs, slow));
        QCOMPARE(heldRows(file), 2);
        // A clock that never moves: one step takes the rest.
        QVERIFY(GramIndexFiller::step(db, statements, GramIndexFiller::stepBudgetNs, [] { return qint64(0); }));
        QCOMPARE(heldRows(file), qint64(messages));
        QCOMPARE(file.query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%1\" MATCH '\"6161\"'").arg(gramTable(file))), QString("2"));
    }

    // A reply streaming into the store while the user searches: the unsaved text is matched
    // in memory and merged with the stored matches, so the search finds exactly what a plain
    // scan of the messages as the context shows them finds, at the moment the search began,
    // whatever is saved while it reads; and a cancelled search throws Cancelled.
    void searchWhileAReplyStreamsSeesTheContext_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("inBackground");
        for (const char *needle : {"zq", "z", "q", "e", "zqx", "plain", "Zürich"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, here").arg(QString::fromUtf8(needle)))) << QString::fromUtf8(needle) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, in the background").arg(QString::fromUtf8(needle)))) << QString::fromUtf8(needle) << true;
        }
    }
    void searchWhileAReplyStreamsSeesTheContext()
    {
        QFETCH(QString, needle);
        QFETCH(bool, inBackground);
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        QList<ConversationRecord *> conversations;
        QList<MessageRecord *> stored;
        for (int c = 0; c < 12; ++c) {
            conversations << context->insert(newConversation(QStringLiteral("C%1").arg(c)));
            stored << context->insert(newMessage(conversations[c], QStringLiteral("plain words")));
        }
        stored << context->insert(newMessage(conversations[1], QStringLiteral("a zq here")));
        stored << context->insert(newMessage(conversations[2], QStringLiteral("a zqx in Zürich")));
        stored << context->insert(newMessage(conversations[3], QStringLiteral("zq zq")));
        auto *reply = context->insert(newMessage(conversations[4], QString()));
        QVERIFY(context->save());
        // The reply grows unsaved; a stored match loses its needle; a new message and a
        // deleted conversation wait for the next save.
        reply->setContent(QStringLiteral("the answer: zqx, Zurich ") + QString(200 * 1024, u'w'));
        stored[13]->setContent(QStringLiteral("nothing left"));
        context->insert(newMessage(conversations[5], QStringLiteral("new zq")));
        context->remove(conversations[3]);
        const QSet<QUuid> expected = scanOf(*context, needle);

        QSet<QUuid> found;
        if (inBackground) {
            QCoro::Task<QSet<QUuid>> search = searchConversationsInBackground(needle, *context, CancelToken());
            // What is saved after the search began is not what it answers for.
            reply->setContent(QStringLiteral("replaced"));
            context->insert(newMessage(conversations[6], QStringLiteral("zq Zürich plain e")));
            QVERIFY(context->save());
            found = await(search);
        } else {
            found = searchConversations(needle, *context);
        }
        QCOMPARE(found, expected);

        // A search cancelled before it ends gives no results.
        CancelToken cancel;
        cancel.cancel();
        QCoro::Task<QSet<QUuid>> cancelled = searchConversationsInBackground(needle, *context, cancel);
        QVERIFY_THROWS_EXCEPTION(Cancelled, await(cancelled));
    }

    // A needle that folds to nothing (a lone combining accent, a variation selector) is in no
    // message, whatever the store's shape: saved or with unsaved changes, its index of short
    // needles complete or far behind, on a file or in memory, here or in the background.
    void needleThatFoldsToNothingFindsNone_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("shape");
        const QStringList needles{QString(QChar(0x0301)), QString(QChar(0xFE0F)), QStringLiteral(" \u0301\uFE0F ")};
        const QStringList shapes{"saved", "unsaved changes", "index behind", "in memory", "in memory, unsaved changes",
                                 "saved, in the background", "unsaved changes, in the background", "index behind, in the background"};
        for (int n = 0; n < needles.size(); ++n)
            for (const QString &shape : shapes)
                QTest::newRow(qPrintable(QStringLiteral("needle %1, %2").arg(n).arg(shape))) << needles[n] << shape;
    }
    void needleThatFoldsToNothingFindsNone()
    {
        QFETCH(QString, needle);
        QFETCH(QString, shape);
        StoreFile file;
        const bool inMemory = shape.startsWith(QLatin1String("in memory"));
        auto container = inMemory ? ModelContainer::inMemory(storeSchema()) : file.open();
        auto context = container->mainContext();
        for (int c = 0; c < 5; ++c) {
            auto *conversation = context->insert(newConversation(QStringLiteral("C%1").arg(c)));
            context->insert(newMessage(conversation, QString::fromUtf8("Caf\u00e9 cafe\u0301 \u2764\uFE0F")));
        }
        QVERIFY(context->save());
        if (shape.startsWith(QLatin1String("index behind"))) {
            container.reset();
            context.reset();
            forgetShortNeedleIndex(file);
            container = file.open();
            context = container->mainContext();
        }
        if (shape.contains(QLatin1String("unsaved")))
            context->insert(newMessage(context->fetch<ConversationRecord>().first(), QString::fromUtf8("e\u0301")));
        const QSet<QUuid> found = shape.contains(QLatin1String("background"))
            ? await(searchConversationsInBackground(needle, *context, CancelToken()))
            : searchConversations(needle, *context);
        QVERIFY2(found.isEmpty(), qPrintable(QString::number(found.size())));
    }

    void failingFetchGivesNothing()
    {
        StoreFile file;
        auto container = file.open();
        auto context = container->mainContext();
        context->insert(newMessage(context->insert(newConversation()), "cafe"));
        QVERIFY(context->save());
        QCOMPARE(file.query("DROP TABLE \"MessageRecord\""), QString());
        QVERIFY(searchConversations("cafe", *context).isEmpty());
    }
};

HALVERN_TEST(MessageSearchTest)
#include "MessageSearchTest.moc"
