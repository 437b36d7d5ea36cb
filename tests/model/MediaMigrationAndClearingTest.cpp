/*
 * Covers two operations that span the store and the media folder: rewriting old absolute media
 * locations to bare file names, and clearing a space's conversations, messages and generated media
 * together with their files. Tests insert records through the context, run the operation, then
 * compare the records, the row counts in the store file and the files on disk. In clearing, the
 * order matters: files and journals may go only after the deletion of the records is saved,
 * because a removed file cannot be rolled back.
 */
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/folders/AppFolders.h"
#include "model/media/LocalDataClearing.h"
#include "model/media/MediaFolder.h"
#include "model/media/MediaLocationMigration.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Builds a record in which the location is what matters; status, detail and the like stay absent.
std::unique_ptr<GeneratedMediaRecord> media(const QString &location)
{
    return std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, "p", "m", "prov", location,
                                                  std::nullopt, std::nullopt, std::nullopt, at(1));
}
ChatAttachment attachment(const QString &location)
{
    return {QUuid::createUuid(), "image", "n", location, "image/png"};
}
} // namespace

class MediaMigrationAndClearingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StoreFile> file;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;

private slots:
    void init()
    {
        UserDefaults::standard().remove("data.space.current");
        // The forced call makes the folder of the reset space exist, and the removal empties it.
        // The second forced call is needed because the cached path alone would leave the folder
        // missing.
        QDir(mediaDirectory(true)).removeRecursively();
        mediaDirectory(true);
        file = std::make_unique<StoreFile>();
        container = file->open();
        context = container->mainContext();
    }

    void migrationName_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // "" for nothing
        // A location is migrated if it is a file URL or an absolute path and a plain file with its
        // last path component lies in the media folder. "/old/place/a.png" gives "a.png"; bare
        // names, relative paths and remote addresses give nothing.
        QTest::newRow("file URL elsewhere, namesake present") << "file:///old/place/a.png" << "a.png";
        QTest::newRow("absolute path, namesake present") << "  /old/place/a.png\n" << "a.png";
        QTest::newRow("file URL, no namesake") << "file:///old/place/zz.png" << "";
        QTest::newRow("bare name") << "a.png" << "";
        QTest::newRow("remote") << "https://x/a.png" << "";
        QTest::newRow("relative path") << "dir/a.png" << "";
        QTest::newRow("dot dot") << "/old/.." << "";
        // "sub" does exist in the media folder, but as a directory, and so is no replacement for a
        // file.
        QTest::newRow("folder namesake") << "/old/sub" << "";
        QTest::newRow("blank") << "  " << "";
    }
    void migrationName()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        writeFile(mediaDirectory() + "/a.png");
        QDir().mkpath(mediaDirectory() + "/sub");
        // The table writes "nothing" as an empty string, so an absent result is mapped to that
        // before comparing.
        QCOMPARE(migratedMediaFileName(location).value_or(QString()), expected);
    }

    void migrationRewritesOnceAndSkipsUndecodableLists()
    {
        writeFile(mediaDirectory() + "/a.png");
        auto *record = context->insert(media("file:///gone/a.png"));
        auto *conversation = context->insert(newConversation());
        auto *message = context->insert(newMessage(conversation));
        message->setAttachments({attachment("/elsewhere/a.png"), attachment("keep.png")});
        auto *broken = context->insert(newMessage(conversation));
        // This entry lacks fields and so the list does not decode. Writing back what was read
        // would replace it with an empty list, hence the migration must leave these bytes
        // untouched.
        broken->setAttachmentsData(QByteArray(R"([{"id":"x","location":"/elsewhere/a.png"}])"));
        QVERIFY(context->save());
        int saves = 0;
        connect(context.get(), &ModelContext::didSave, this, [&] { ++saves; });
        migrateMediaLocations(*context);
        // The media record and the message change in the same save.
        QCOMPARE(saves, 1);
        QCOMPARE(record->location(), QString("a.png"));
        QCOMPARE(message->attachments()[0].location, QString("a.png"));
        QCOMPARE(message->attachments()[1].location, QString("keep.png"));
        QCOMPARE(*broken->attachmentsData(), QByteArray(R"([{"id":"x","location":"/elsewhere/a.png"}])"));
        // The second run finds bare names, has nothing to rewrite, and so must not save at all.
        migrateMediaLocations(*context);
        QCOMPARE(saves, 1);
    }

    void clearingRemovesRecordsThenFiles()
    {
        const QString dir = mediaDirectory();
        writeFile(dir + "/att.png");
        writeFile(dir + "/gen.png");
        // No record refers to this file, so clearing has to leave it alone: files are removed by
        // reference, not by emptying the folder.
        writeFile(dir + "/unnamed.png");
        QTemporaryDir outside;
        writeFile(outside.filePath("outside.png"));
        auto *conversation = context->insert(newConversation());
        auto *message = context->insert(newMessage(conversation));
        // Three cases in one message: a file in the media folder, which is deleted, a file outside
        // it, which stays, and a name that stands for a folder.
        message->setAttachments({attachment("att.png"), attachment(outside.filePath("outside.png")), attachment("..")});
        context->insert(media("gen.png"));
        context->insert(media("."));
        context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), "n", "d", "p", at(1)));
        QVERIFY(context->save());
        // Ids are copied now because the records are gone after clearing.
        const QUuid conversationID = conversation->id();
        const QUuid messageID = message->id();

        QList<QUuid> cancelled, discarded;
        // The first callback is handed conversation ids, the second message ids.
        ClearingServices services{[&](const QUuid &id) { cancelled << id; }, [&](const QUuid &id) { discarded << id; }};
        QVERIFY(clearAllLocalData(*context, services));
        QCOMPARE(file->count("ConversationRecord"), 0);
        QCOMPARE(file->count("MessageRecord"), 0);
        QCOMPARE(file->count("GeneratedMediaRecord"), 0);
        // Personas are not part of the cleared data.
        QCOMPARE(file->count("PersonaRecord"), 1);
        QVERIFY(!QFile::exists(dir + "/att.png"));
        QVERIFY(!QFile::exists(dir + "/gen.png"));
        QVERIFY(QFile::exists(dir + "/unnamed.png"));
        QVERIFY(QFile::exists(outside.filePath("outside.png")));
        QVERIFY(QFileInfo(dir).isDir()); // "." and ".." never remove a folder
        QCOMPARE(cancelled, QList<QUuid>{conversationID});
        QCOMPARE(discarded, QList<QUuid>{messageID});
    }

    // The undo journals of every space share one folder: clearing one space removes only the
    // journals of the messages it cleared.
    void clearingKeepsOtherSpacesJournals()
    {
        const QString snapshots = appSupportDirectory() + "/FileSnapshots";
        QDir(snapshots).removeRecursively();
        // A journal folder is named after the message id in upper case without braces.
        const auto journalOf = [&](const QUuid &id) { return snapshots + "/" + id.toString(QUuid::WithoutBraces).toUpper(); };
        auto *conversation = context->insert(newConversation());
        auto *message = context->insert(newMessage(conversation));
        QVERIFY(context->save());
        // A second store file plays the other space; both write their journals below the same
        // snapshots folder.
        StoreFile otherSpace;
        auto otherContext = otherSpace.open()->mainContext();
        auto *otherMessage = otherContext->insert(newMessage(otherContext->insert(newConversation("other space"))));
        QVERIFY(otherContext->save());
        writeFile(journalOf(message->id()) + "/0001.json", "cleared space");
        writeFile(journalOf(otherMessage->id()) + "/0001.json", "other space");
        // Both paths are worked out before clearing, since the cleared message can no longer be
        // asked for its id.
        const QString otherJournal = journalOf(otherMessage->id());
        const QString clearedJournal = journalOf(message->id());

        ClearingServices services;
        // Only this callback is set. Clearing must cope with the other one being empty although
        // there is a conversation to clear.
        services.discardJournal = [&](const QUuid &id) { QDir(journalOf(id)).removeRecursively(); };
        QVERIFY(clearAllLocalData(*context, services));
        QVERIFY(!QFileInfo::exists(clearedJournal));
        QVERIFY(QFile::exists(otherJournal + "/0001.json"));
        QCOMPARE(otherSpace.count("MessageRecord"), 1);
    }

    void failedClearingSaveKeepsRecordsAndFiles()
    {
        const QString dir = mediaDirectory();
        writeFile(dir + "/att.png");
        auto *conversation = context->insert(newConversation());
        context->insert(newMessage(conversation))->setAttachments({attachment("att.png")});
        QVERIFY(context->save());
        QList<QUuid> discarded;
        // Throws just before the commit, so the save fails after the deletions were made in the
        // context.
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        QVERIFY(!clearAllLocalData(*context, {{}, [&](const QUuid &id) { discarded << id; }}));
        QVERIFY(QFile::exists(dir + "/att.png"));
        QVERIFY(discarded.isEmpty());
        // These fetches use the same context, so the pending deletions must have been undone in
        // memory too, with the attachments intact.
        QCOMPARE(context->fetch<ConversationRecord>().size(), 1);
        QCOMPARE(context->fetch<MessageRecord>().first()->attachments().size(), 1);
    }
};

HALVERN_TEST(MediaMigrationAndClearingTest)
#include "MediaMigrationAndClearingTest.moc"
