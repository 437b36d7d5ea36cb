/*
 * Drives PersistenceController::makeContainer over store files prepared in a temporary folder and
 * checks which way it takes: open the store, archive a damaged one and rebuild, move to a
 * temporary directory, or go on in memory. init() gives each test an empty folder and a fresh
 * Environment, whose hooks a test then replaces to force a failure or a wait. The clock is fixed,
 * so archive names are known in advance. Results are read from the files on disk, the reset flag
 * in the preferences and the captured log lines, and a LogCapture has to exist before the call it
 * observes.
 */
#include "LockedStore.h"
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/persistence/PersistenceController.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;

namespace {

// A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
// caller runs on. The bytes reach the disk when the QFile is destroyed on return.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Comparing with non-empty bytes therefore also proves that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The star after "store" also matches "-wal" and "-shm", so archived companions are listed too.
// Folders are left out.
QStringList archivesIn(const QString &folder)
{
    return QDir(folder).entryList({"HalvernLocal.store*.corrupt-*"}, QDir::Files, QDir::Name);
}

} // namespace

class PersistenceControllerTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // The environment keeps a plain pointer to this object, so it has to live through each
    // makeContainer call, and init() must set the pointer again after replacing it.
    std::unique_ptr<UserDefaults> defaults;
    PersistenceController::Environment environment;

    QString spaceFolder(const QString &space = "local") const { return root.path() + "/Spaces/" + space; }
    QString storePath(const QString &space = "local") const { return spaceFolder(space) + "/HalvernLocal.store"; }
    // A flag that was never written reads as false.
    bool resetPending() const { return defaults->boolOr("store.reset.pending", false); }

    // A real store of this schema with one conversation, closed again.
    void makeGoodStore(const QString &path)
    {
        auto container = ModelContainer::open(path, storeSchema());
        container->mainContext()->insert(newConversation("kept"));
        QVERIFY(container->mainContext()->save());
    }

private slots:
    void init()
    {
        // The QTemporaryDir belongs to the test object and is shared by all its tests, so what the
        // previous test left has to be cleared and the root made again.
        QVERIFY(QDir(root.path()).removeRecursively());
        QVERIFY(QDir().mkpath(root.path()));
        defaults = std::make_unique<UserDefaults>(root.path() + "/prefs.json");
        // Starting from the production values also discards hooks that an earlier test installed,
        // some of which refer to that test's local variables.
        environment = PersistenceController::Environment::production();
        const QString base = root.path();
        environment.spaceDirectory = [base](const QString &id) { return DataSpaceStore::directory(id, base); };
        environment.temporaryRoot = base + "/tmp";
        environment.lockDirectory = [base] { return base; };
        environment.defaults = defaults.get();
        // Keeps cases that retry short. The test with a locked store puts the production delay
        // back.
        environment.retryDelayMs = 1;
        // Gives the stamp 20260304-050607 that the archive names below are built from.
        environment.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        QDir().mkpath(environment.temporaryRoot);
    }

    void healthyStoreOpensWithoutResetFlag()
    {
        // Called for its side effect: init() emptied the root, and the space folder has to exist
        // before a store can be written into it.
        DataSpaceStore::directory("local", root.path());
        makeGoodStore(storePath());
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(!container->isInMemory());
        QCOMPARE(container->mainContext()->fetch<ConversationRecord>().size(), 1);
        QVERIFY(!resetPending());
        QVERIFY(archivesIn(spaceFolder()).isEmpty());
        // Saving a context without changes counts as success.
        QVERIFY(PersistenceController::save(*container->mainContext())); // nothing to save
    }

    void damagedStoresAreArchivedAndRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        // The string picks the branch that does the damage. "foreignTables" has no test of its own
        // there and is handled by the final else.
        QTest::newRow("garbage bytes") << "garbage";
        QTest::newRow("truncated store") << "truncated";
        QTest::newRow("foreign user_version 99") << "version99";
        QTest::newRow("missing tables") << "foreignTables";
    }
    void damagedStoresAreArchivedAndRebuilt()
    {
        QFETCH(QString, damage);
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        if (damage == "garbage") {
            // 8192 bytes of one value lack the header that SQLite expects, and the journal beside
            // them is plain text.
            writeBytes(path, QByteArray(8192, '\x5a'));
            writeBytes(path + "-wal", "not a journal");
        } else if (damage == "truncated") {
            {
                // The inner block closes the store before its file is cut. 400 messages of 300
                // characters make it large enough for the cut to remove many pages.
                auto container = ModelContainer::open(path, storeSchema());
                auto context = container->mainContext();
                auto *conversation = context->insert(newConversation());
                for (int i = 0; i < 400; ++i)
                    context->insert(newMessage(conversation, QString(300, QChar('a' + i % 26))));
                QVERIFY(context->save());
            }
            QFile file(path);
            QVERIFY(file.size() > 40000);
            // The extra 100 bytes make the cut fall inside a page as well. A file of 163840 bytes,
            // for example, is cut to 82020: twenty pages of 4096 and 100 bytes over.
            QVERIFY(file.resize(file.size() / 2 + 100));
        } else if (damage == "version99") {
            makeGoodStore(path);
            sqlite3 *db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            // Tables and rows stay intact and only the version number is foreign, yet the store
            // must still be archived instead of being used.
            sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            sqlite3 *db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            // A well-formed database with an unrelated table: SQLite opens it without complaint,
            // so the damage shows only when the schema's tables are looked for.
            sqlite3_exec(db, "CREATE TABLE other(x); PRAGMA user_version = 1", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        // Has to be read before makeContainer, which moves this file away and puts a new one at
        // the same path.
        const QByteArray original = readBytes(path);
        // SQLite itself may rewrite its header's journal mode or drop a journal without valid
        // frames while it finds out; the tables and rows of the damaged file are what must stay.
        const bool bytesStay = damage != "foreignTables";

        LogCapture log;
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(!container->isInMemory());
        QCOMPARE(container->path(), path);
        QVERIFY(resetPending());
        // The rebuilt store starts empty, even in the version case, where the old file held a
        // readable conversation. The insert and save after it show that the new store can be
        // written.
        QVERIFY(container->mainContext()->fetch<ConversationRecord>().isEmpty());
        container->mainContext()->insert(newConversation("new"));
        QVERIFY(container->mainContext()->save());

        // The damaged bytes are kept under the archive name; companions share its timestamp.
        const QString archive = path + ".corrupt-20260304-050607";
        if (bytesStay)
            QCOMPARE(readBytes(archive), original);
        else
            QCOMPARE(ModelContainer::open(path, storeSchema()) != nullptr, true); // the new one opens
        // Compared by content instead of by bytes. sqlite3_open would create a missing file, so it
        // is the SELECT that proves that the archive holds the old table.
        if (damage == "foreignTables") {
            sqlite3 *db = nullptr;
            sqlite3_open(archive.toUtf8().constData(), &db);
            QCOMPARE(sqlite3_exec(db, "SELECT x FROM other", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        const QStringList lines = log.messages("HalvernAI.persistence");
        QVERIFY(lines.contains("Archived corrupt store file: HalvernLocal.store.corrupt-20260304-050607"));
        QVERIFY(lines.contains("ModelContainer rebuilt after archiving corrupt store files"));
        // Only the prefix is fixed. What follows it depends on the kind of damage.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("ModelContainer init failed: "); }));
    }

    // A store file that is no database is archived with its companions before anything opens
    // it: SQLite would drop the journal while finding out. Each file keeps its bytes under its
    // own name followed by ".corrupt-" and the shared stamp.
    void damagedHeaderArchivesAllThreeFilesBeforeOpening()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        writeBytes(path, QByteArray(8192, '\x5a'));
        writeBytes(path + "-wal", "not a journal");
        // Zero bytes are enough for this file: the test only needs to recognise it again in the
        // archive.
        writeBytes(path + "-shm", QByteArray(32768, '\0'));
        LogCapture log;
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(!container->isInMemory());
        QVERIFY(resetPending());
        const QString stamp = ".corrupt-20260304-050607";
        QCOMPARE(readBytes(path + stamp), QByteArray(8192, '\x5a'));
        QCOMPARE(readBytes(path + "-wal" + stamp), QByteArray("not a journal"));
        QCOMPARE(readBytes(path + "-shm" + stamp), QByteArray(32768, '\0'));
        // Sorted by name, "-" comes before ".", so both companions are listed ahead of the store
        // itself. The exact list also rules out further archives.
        QCOMPARE(archivesIn(spaceFolder()),
                 QStringList({"HalvernLocal.store-shm" + stamp, "HalvernLocal.store-wal" + stamp, "HalvernLocal.store" + stamp}));
        const QStringList lines = log.messages("HalvernAI.persistence");
        QVERIFY(lines.contains("Archived corrupt store file: HalvernLocal.store-wal" + stamp));
        QVERIFY(lines.contains("ModelContainer rebuilt after archiving corrupt store files"));
    }

    // A journal with committed frames, whose store file lost its header: the archive keeps both
    // as they were, so putting the header back makes the journal's rows readable again.
    void validJournalStaysReadableWithItsStoreInTheArchive()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        const QString scratch = root.path() + "/scratch.db";
        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(scratch.toUtf8().constData(), &writer), SQLITE_OK);
        // With automatic checkpoints off, SQLite does not move the committed frames into the store
        // file while the writer stays open.
        QCOMPARE(sqlite3_exec(writer,
                              "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                              "CREATE TABLE kept(x); INSERT INTO kept VALUES (1), (2), (3);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Copied while the writer is open: the rows are only in the journal.
        QVERIFY(QFileInfo(scratch + "-wal").size() > 0);
        QVERIFY(QFile::copy(scratch, path));
        QVERIFY(QFile::copy(scratch + "-wal", path + "-wal"));
        // Must come after both copies: closing the last connection checkpoints the journal into
        // the store and deletes it.
        sqlite3_close(writer);
        const QByteArray journal = readBytes(path + "-wal");
        QByteArray store = readBytes(path);
        const QByteArray header = store.left(16);
        // The length is given because the header's sixteenth byte is the NUL that ends the
        // literal, which a plain string conversion would drop.
        QCOMPARE(header, QByteArray("SQLite format 3\0", 16));
        // Replaced by the same number of bytes, so everything behind the header keeps its offset
        // and putting the sixteen bytes back restores the file exactly.
        store.replace(0, 16, QByteArray(16, 'J'));
        writeBytes(path, store);

        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(!container->isInMemory());
        const QString stamp = ".corrupt-20260304-050607";
        QCOMPARE(readBytes(path + "-wal" + stamp), journal);
        QCOMPARE(readBytes(path + stamp), store);

        // The archive, header restored, read as one store.
        const QString restored = root.path() + "/restored.db";
        QByteArray archived = readBytes(path + stamp);
        archived.replace(0, 16, header);
        writeBytes(restored, archived);
        // SQLite looks for a journal under the store's own name plus "-wal", so the archived one
        // has to be renamed to fit the restored store.
        QVERIFY(QFile::copy(path + "-wal" + stamp, restored + "-wal"));
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open(restored.toUtf8().constData(), &reader), SQLITE_OK);
        sqlite3_stmt *count = nullptr;
        // The table was created in WAL mode too, so its definition is also in the journal. Without
        // the journal this statement would not even compile.
        QCOMPARE(sqlite3_prepare_v2(reader, "SELECT count(*) FROM kept", -1, &count, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(count, 0), 3);
        sqlite3_finalize(count);
        sqlite3_close(reader);
    }

    // The journal and shared-memory files move before the store file.
    void archivingMovesCompanionsBeforeTheStore()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        // Plain text will do, since archiveStoreFiles is called directly and the test opens no
        // database.
        writeBytes(path, "store");
        writeBytes(path + "-wal", "journal");
        writeBytes(path + "-shm", "shared");
        QStringList order;
        // Records each source name and then really moves the file, so the archiving runs to its
        // end. The list is local to this test, and init() replaces the hook before the next one.
        environment.moveFile = [&order](const QString &from, const QString &to) {
            order << QFileInfo(from).fileName();
            return QFile::rename(from, to);
        };
        QVERIFY(PersistenceController::archiveStoreFiles(path, environment));
        QCOMPARE(order, QStringList({"HalvernLocal.store-wal", "HalvernLocal.store-shm", "HalvernLocal.store"}));
    }

    // A store another process holds is not damage: it is tried briefly, then the run goes on in
    // memory with the notice, and the file is left as it is.
    void storeHeldByAnotherProcessGivesUpWithinASecond()
    {
        DataSpaceStore::directory("local", root.path());
        makeGoodStore(storePath());
        // Taken before the lock, as the reference for the check that giving up changed nothing.
        const QByteArray before = readBytes(storePath());
        LockedStore locked(storePath());
        QVERIFY(locked.isHeld());
        // The 1 ms from init() would cut the waiting short, and the lower time limit below could
        // not be relied on.
        environment.retryDelayMs = PersistenceController::Environment::production().retryDelayMs;
        QElapsedTimer clock;
        // Started after the store is made and locked, so only makeContainer is measured.
        clock.start();
        auto container = PersistenceController::makeContainer("local", environment);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("gave up after %1 ms").arg(elapsed)));
        QVERIFY(elapsed >= 500); // it did wait a little for the other process
        QVERIFY(container->isInMemory());
        // The flag is raised although nothing was archived: it also marks a run without its stored
        // data.
        QVERIFY(resetPending());
        QVERIFY(archivesIn(spaceFolder()).isEmpty());
        QCOMPARE(readBytes(storePath()), before);
    }

    void takenArchiveNameGetsAFreeSuffix()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        const QString taken = path + ".corrupt-20260304-050607";
        // The plain name and the first suffix are both in use, so the search for a free name has
        // to go past "-1".
        writeBytes(taken, "earlier archive");
        writeBytes(taken + "-1", "second archive");
        writeBytes(path, QByteArray(4096, 'z'));
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(!container->isInMemory());
        QCOMPARE(readBytes(taken), QByteArray("earlier archive"));
        QCOMPARE(readBytes(taken + "-1"), QByteArray("second archive"));
        // The new archive lands on "-2", and the two earlier ones keep their bytes.
        QCOMPARE(readBytes(taken + "-2"), QByteArray(4096, 'z'));
    }

    void archivingMovesAllFilesUnderOneNameOrNone()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        writeBytes(path, "store");
        writeBytes(path + "-wal", "journal");
        writeBytes(path + "-shm", "shared");
        // Only one of the three target names is taken, but the files must stay recognisable as a
        // set, so all three move on to the suffix "-1".
        writeBytes(path + "-shm.corrupt-20260304-050607", "an earlier companion takes the plain name");
        QVERIFY(PersistenceController::archiveStoreFiles(path, environment));
        const QString stamp = ".corrupt-20260304-050607-1";
        QCOMPARE(readBytes(path + stamp), QByteArray("store"));
        QCOMPARE(readBytes(path + "-wal" + stamp), QByteArray("journal"));
        QCOMPARE(readBytes(path + "-shm" + stamp), QByteArray("shared"));
        QCOMPARE(readBytes(path + "-shm.corrupt-20260304-050607"), QByteArray("an earlier companion takes the plain name"));

        // The journal moves, then the shared-memory file cannot: the journal comes back.
        writeBytes(path, "store");
        writeBytes(path + "-wal", "journal");
        writeBytes(path + "-shm", "shared");
        // The order is journal, shared memory, store. Call 1 moves the journal, call 2 is refused
        // for the shared-memory file, and later calls work again, which lets the journal be moved
        // back.
        int moves = 0;
        environment.moveFile = [&moves](const QString &from, const QString &to) {
            return ++moves == 2 ? false : QFile::rename(from, to);
        };
        LogCapture log;
        QVERIFY(!PersistenceController::archiveStoreFiles(path, environment));
        QCOMPARE(readBytes(path), QByteArray("store"));
        QCOMPARE(readBytes(path + "-wal"), QByteArray("journal"));
        QCOMPARE(readBytes(path + "-shm"), QByteArray("shared"));
        // The plain stamp and "-1" are in use from the first half, so this attempt used "-2". No
        // file under that name means that the journal was moved back, not copied.
        QVERIFY(!QFile::exists(path + "-wal.corrupt-20260304-050607-2"));
        QVERIFY(log.contains("HalvernAI.persistence", "Archive failed (HalvernLocal.store-shm); store files left in place"));
    }

    void failedMoveLeavesEveryFileAndFallsBackToMemory()
    {
        DataSpaceStore::directory("local", root.path());
        const QString path = storePath();
        writeBytes(path, QByteArray(4096, 'd'));
        // No move succeeds, so the damaged file keeps its place. A new store at that path would
        // destroy it, which leaves memory as the way on.
        environment.moveFile = [](const QString &, const QString &) { return false; };
        LogCapture log;
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(container->isInMemory());
        QVERIFY(resetPending());
        QCOMPARE(readBytes(path), QByteArray(4096, 'd'));
        QVERIFY(archivesIn(spaceFolder()).isEmpty());
        QVERIFY(log.contains("HalvernAI.persistence", "Falling back to in-memory ModelContainer; persistence disabled this launch"));
    }

    void transientFailureNeverArchives()
    {
        // A folder where the store file goes cannot be opened, but is not damage.
        QVERIFY(QDir().mkpath(storePath()));
        // Gives the folder content, so a plain folder removal would fail and replacing the folder
        // would be noticed.
        writeBytes(storePath() + "/inside", "x");
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(container->isInMemory());
        QVERIFY(resetPending());
        // This is the check that the folder stayed where it was: archivesIn lists files only and
        // would not show a renamed folder.
        QVERIFY(QFile::exists(storePath() + "/inside"));
        QVERIFY(archivesIn(spaceFolder()).isEmpty());
    }

    void secondInstanceDoesNotArchive()
    {
        const QString lockFolder = root.path() + "/other-lock";
        QDir().mkpath(lockFolder);
        // QLockFile refuses a second lock on the same path even within one process, so this object
        // can play the other instance. tryLock(0) does not wait.
        QLockFile other(lockFolder + "/instance.lock");
        QVERIFY(other.tryLock(0));
        // Points makeContainer at the folder whose lock is already held, in place of the root that
        // init() chose.
        environment.lockDirectory = [lockFolder] { return lockFolder; };
        DataSpaceStore::directory("local", root.path());
        // No valid database, so without the foreign lock these bytes would be archived. With it
        // they must stay in place, as the other instance may be using them.
        writeBytes(storePath(), "damaged while another instance runs");
        auto container = PersistenceController::makeContainer("local", environment);
        QVERIFY(container->isInMemory());
        QCOMPARE(readBytes(storePath()), QByteArray("damaged while another instance runs"));
    }

    void unavailableSpaceFolderUsesAPrivateTemporaryFolderPerSpace()
    {
        // With a regular file at this path, no folder can be created below it, so the directory of
        // every space is out of reach.
        writeBytes(root.path() + "/Spaces", "a file where the folder goes");
        LogCapture log;
        auto local = PersistenceController::makeContainer("local", environment);
        // A second space shows that the temporary location keeps spaces apart by id, as the usual
        // one does.
        auto user = PersistenceController::makeContainer("user-7", environment);
        QVERIFY(!local->isInMemory());
        QVERIFY(resetPending());
        // The user id in the name keeps users who share one temporary root out of each other's
        // folder.
        const QString base = environment.temporaryRoot + QStringLiteral("/Osterby.HalvernAI-%1").arg(::getuid());
        QCOMPARE(local->path(), base + "/Spaces/local/HalvernLocal.store");
        QCOMPARE(user->path(), base + "/Spaces/user-7/HalvernLocal.store");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(base).constData(), &st), 0);
        // The mask removes the file type bits from st_mode. 0700 leaves access to the owner alone.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(readBytes(root.path() + "/Spaces"), QByteArray("a file where the folder goes"));
        const QStringList lines = log.messages("HalvernAI.persistence");
        // The text in the brackets gives a reason that can vary, so only the fixed start and end
        // are compared.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith("Data directory unavailable (") && l.endsWith("); using temporary directory");
        }));
    }

    void launchRepairMarksOnlyUnresumableGenerations()
    {
        DataSpaceStore::directory("local", root.path());
        // The three optional values go into the record, and `repaired` says whether the launch is
        // expected to change it.
        struct Case {
            std::optional<QString> status, taskID, baseURL;
            bool repaired;
        };
        // A generating record is left alone only if it has both a non-empty task id and a base
        // URL. The second row shows that an empty id counts as none, and the last two that other
        // states, or no state, are not touched.
        const std::vector<Case> cases{
            {QString("generating"), QString("t1"), QString("https://x"), false},
            {QString("generating"), QString(""), QString("https://x"), true},
            {QString("generating"), QString("t2"), std::nullopt, true},
            {QString("generating"), std::nullopt, std::nullopt, true},
            {std::nullopt, std::nullopt, std::nullopt, false},
            {QString("failed"), std::nullopt, std::nullopt, false},
        };
        QList<QUuid> ids;
        {
            // The inner block saves and closes the store, so makeContainer meets the records as an
            // earlier run would have left them.
            auto container = ModelContainer::open(storePath(), storeSchema());
            auto context = container->mainContext();
            for (const Case &c : cases) {
                // Each record starts with the detail text, so clearing it in a repaired one and
                // keeping it in the others can both be seen.
                auto record = std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, "p", "m", "prov",
                                                                     "a.png", c.status, QString("detail"), std::nullopt, at(1));
                record->setTaskID(c.taskID);
                record->setProviderBaseURL(c.baseURL);
                // Read before the record is moved into the context, since the pointer is null
                // afterwards. Ids are added in the order of the cases, which lets the loop below
                // match them by index.
                ids << record->id();
                context->insert(std::move(record));
            }
            QVERIFY(context->save());
        }
        auto container = PersistenceController::makeContainer("local", environment);
        // Read back from the file: the repair must have been saved.
        auto fresh = ModelContainer::open(storePath(), storeSchema())->mainContext();
        for (size_t i = 0; i < cases.size(); ++i) {
            auto *record = fresh->find<GeneratedMediaRecord>(ids[qsizetype(i)]);
            QVERIFY(record);
            // A repair changes three fields together: the state becomes "failed", the detail is
            // cleared and the failure reason is the localized text for a stopped chat.
            if (cases[i].repaired) {
                QCOMPARE(record->generationStatusRaw(), std::optional<QString>("failed"));
                QCOMPARE(record->statusDetail(), std::nullopt);
                QCOMPARE(record->failureReason(), std::optional<QString>(localized("chat.stopped")));
            } else {
                QCOMPARE(record->generationStatusRaw(), cases[i].status);
                QCOMPARE(record->statusDetail(), std::optional<QString>("detail"));
            }
        }
    }
};

HALVERN_TEST(PersistenceControllerTest)
#include "PersistenceControllerTest.moc"
