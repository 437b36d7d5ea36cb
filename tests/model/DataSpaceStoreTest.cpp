/*
 * Checks how the data space store picks a space at launch, keeps one container per space, opens a
 * store in the background and moves files from the root folder into a space. The fixture supplies
 * the store's surroundings as callbacks: a root in a temporary folder, preferences in a file
 * beside it, a token the tests can change and a record of the spaces opened. init() resets these
 * before each test. The move and the ownership rules are static functions and are called directly,
 * with the same root and preferences.
 */
#include "LockedStore.h"
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/persistence/PersistenceController.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QSignalSpy>

#include <sys/inotify.h>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;

namespace {
// Makes the parent folders first, so a test can name a path deep inside a space before that space
// exists.
void writeBytes(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file is there.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class DataSpaceStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString root;
    // The environments hold only a plain pointer to this object, so it must outlive the stores.
    // They are locals of the tests and are gone before init() replaces it.
    std::unique_ptr<UserDefaults> defaults;
    // Read through the fixture at the time of the call, so a test may sign in after its store was
    // built by assigning it.
    QString token;
    // Space ids in the order in which opening was asked for. A space missing here, or listed once
    // after several switches, shows what the store did not open.
    QStringList opened;

    PersistenceController::Environment persistence() const
    {
        auto env = PersistenceController::Environment::production();
        // The callbacks capture this copy and not the fixture, because the environment is also
        // handed to a worker thread.
        const QString base = root;
        env.spaceDirectory = [base](const QString &id) { return DataSpaceStore::directory(id, base); };
        env.lockDirectory = [base] { return base; };
        env.defaults = defaults.get();
        return env;
    }

    DataSpaceStore::Environment environment()
    {
        DataSpaceStore::Environment e;
        e.root = root;
        e.defaults = defaults.get();
        e.readKeychain = [this](const QString &key) { return key == "account.accessToken" ? token : QString(); };
        // The id is noted before the container is made, so an opening that fails would be listed
        // too.
        e.makeContainer = [this](const QString &space) {
            opened << space;
            return PersistenceController::makeContainer(space, persistence());
        };
        e.sandboxMigration = nullptr;
        return e;
    }

    // The environment of the application's launch: the store opens on a worker thread.
    DataSpaceStore::Environment backgroundEnvironment()
    {
        DataSpaceStore::Environment e = environment();
        e.openInBackground = [this](const QString &space) {
            // Noted on the calling thread, before the worker starts, so the list needs no lock.
            // persistence() is also evaluated here, as the lambda is created, and the worker uses
            // only its own copies.
            opened << space;
            return QtConcurrent::run([space, env = persistence()] { return PersistenceController::openContainer(space, env); });
        };
        // The second half of opening, kept apart from openContainer() so that it can run on the
        // main thread once the worker is done.
        e.finishOpening = [](ModelContainer &container) { PersistenceController::finishContainer(container); };
        return e;
    }

private slots:
    // QTest calls this before each test function. The temporary folder is shared by them all, so
    // files and preferences of the test before must go.
    void init()
    {
        root = dir.path() + "/support";
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        defaults = std::make_unique<UserDefaults>(dir.path() + "/prefs.json");
        // The object is new but prefs.json is the same file, so earlier keys could come back
        // without this.
        defaults->removeAll();
        token.clear();
        opened.clear();
    }

    void switchingKeepsOneContainerPerSpace()
    {
        token = "signed-in";
        DataSpaceStore store(environment());
        QCOMPARE(store.spaceID(), QString("local"));
        auto local = store.container();
        local->mainContext()->insert(newConversation("local chat"));
        QVERIFY(local->mainContext()->save());

        // The spies start after the constructor, so they count switches and not the launch.
        QSignalSpy spaceSpy(&store, &DataSpaceStore::spaceIDChanged);
        QSignalSpy containerSpy(&store, &DataSpaceStore::containerChanged);
        LogCapture log;
        auto user = store.switchSpace("user-7");
        QCOMPARE(defaults->string("data.space.current"), std::optional<QString>("user-7"));
        QCOMPARE(store.container(), user);
        QCOMPARE(spaceSpy.size(), 1);
        QCOMPARE(containerSpy.size(), 1);
        // The chat saved in "local" must not show up in the other space.
        QVERIFY(user->mainContext()->fetch<ConversationRecord>().isEmpty());
        QCOMPARE(user->path(), root + "/Spaces/user-7/HalvernLocal.store");
        QVERIFY(log.contains("HalvernAI.persistence", "Data spaces: switched to user-7"));

        // Back to a space used before: the same container, the store is not opened again.
        QCOMPARE(store.switchSpace("local"), local);
        QCOMPARE(store.container()->mainContext()->fetch<ConversationRecord>().size(), 1);
        // Two switches after the launch, but only two openings in all: the return to "local" used
        // the container already held.
        QCOMPARE(opened, QStringList({"local", "user-7"}));

        // The current space again: no write, no log, no signal.
        log.clear();
        // With the key removed, a write by the next call would be visible as its return.
        defaults->remove("data.space.current");
        QCOMPARE(store.switchSpace("local"), local);
        QVERIFY(!defaults->contains("data.space.current"));
        QVERIFY(log.messages("HalvernAI.persistence").isEmpty());
        // One signal for "user-7" and one for the return to "local". The repeated switch to
        // "local" added none.
        QCOMPARE(spaceSpy.size(), 2);
    }

    void launchWithoutTokenReturnsToLocal()
    {
        // The preferences name a user's space but the token is empty, so the launch falls back to
        // "local", records that choice and does not open "user-7" on the way.
        defaults->setString("data.space.current", "user-7");
        DataSpaceStore store(environment());
        QCOMPARE(store.spaceID(), QString("local"));
        QCOMPARE(defaults->string("data.space.current"), std::optional<QString>("local"));
        QCOMPARE(opened, QStringList({"local"}));
    }

    void ownedSpaces()
    {
        // No legacy owner is recorded, so the id gets a space of its own, "user-9", and the pair
        // is remembered for later calls.
        QCOMPARE(DataSpaceStore::ownedSpaceID(9, "bob", false, *defaults), QString("user-9"));
        defaults->setString("data.space.legacyOwner", "alice");
        // A legacy owner exists, but "bob" is not the name, so id 3 also gets its own space and
        // the claim stays open for "alice".
        QCOMPARE(DataSpaceStore::ownedSpaceID(3, "bob", false, *defaults), QString("user-3"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(7, "alice", false, *defaults), QString("legacy"));
        // The claim is used up by the first match. The next call still answers "legacy" because id
        // 7 is now recorded with that space.
        QVERIFY(!defaults->contains("data.space.legacyOwner"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(7, "alice", false, *defaults), QString("legacy"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(9, "bob", true, *defaults), QString("user-9")); // recorded before
        const auto owners = defaults->dictionary("data.space.owners");
        // The JSON library sorts object keys, so the dump does not depend on the order of the
        // calls, which was 9, 3, 7.
        QCOMPARE(QString::fromStdString(owners->dump()), QString(R"({"3":"user-3","7":"legacy","9":"user-9"})"));

        // The profile-sync path claims "legacy" for whoever is signed in.
        defaults->setString("data.space.legacyOwner", "carol");
        QCOMPARE(DataSpaceStore::ownedSpaceID(11, "dave", true, *defaults), QString("legacy"));
    }

    void ownersWithANonTextValueReadAsEmpty()
    {
        defaults->setDictionary("data.space.owners", nlohmann::json{{"5", "user-5"}, {"6", 42}});
        QCOMPARE(DataSpaceStore::ownedSpaceID(5, "eve", false, *defaults), QString("user-5"));
        // Id 6 had a number for its space. After the call the stored dictionary holds only the
        // entry for 5.
        QCOMPARE(QString::fromStdString(defaults->dictionary("data.space.owners")->dump()), QString(R"({"5":"user-5"})"));
    }

    void legacyItemsMoveIntoTheLegacySpace()
    {
        // A user name is set, so the items go to the space "legacy" and the name is recorded as
        // its owner. The merge test below has no user name, and there the target is "local".
        defaults->setString("account.username", "alice");
        defaults->setBool("seed.completed", true);
        defaults->setString("last_chat_model_id", "gpt-4o");
        defaults->setBool("migration.claudeHaikuReasoning.v1", true);
        // The space already has its own value for this setting. The move must leave "kept" in
        // place and not copy "gpt-4o" over it.
        defaults->setString(UserDefaults::spaceKey("last_chat_model_id", "legacy"), "kept");
        {
            // A real store, because the end of the test opens it in its new place. The block
            // closes it before the move.
            auto container = ModelContainer::open(root + "/HalvernLocal.store", storeSchema());
            container->mainContext()->insert(newConversation("old"));
            QVERIFY(container->mainContext()->save());
        }
        writeBytes(root + "/HalvernLocal.store-wal", "");
        writeBytes(root + "/HalvernMedia/a.png", "a");
        writeBytes(root + "/account-avatar", "face");
        writeBytes(root + "/unrelated.txt", "stays");

        LogCapture log;
        DataSpaceStore::moveLegacyItems(root, *defaults);
        const QString space = root + "/Spaces/legacy";
        QVERIFY(QFile::exists(space + "/HalvernLocal.store"));
        QVERIFY(QFile::exists(space + "/HalvernLocal.store-wal"));
        QCOMPARE(readBytes(space + "/HalvernMedia/a.png"), QByteArray("a"));
        QCOMPARE(readBytes(space + "/account-avatar"), QByteArray("face"));
        QVERIFY(QFile::exists(root + "/unrelated.txt"));
        QVERIFY(!QFile::exists(root + "/HalvernLocal.store"));
        QCOMPARE(defaults->string("data.space.legacyTarget"), std::optional<QString>("legacy"));
        QCOMPARE(defaults->string("data.space.legacyOwner"), std::optional<QString>("alice"));
        QCOMPARE(defaults->string("data.space.current"), std::optional<QString>("legacy"));
        QCOMPARE(defaults->boolean("seed.completed@legacy"), std::optional<bool>(true));
        QCOMPARE(defaults->string("last_chat_model_id@legacy"), std::optional<QString>("kept"));
        // This migration key is left out of the copy, although it is set globally.
        QVERIFY(!defaults->contains("migration.claudeHaikuReasoning.v1@legacy"));
        QVERIFY(defaults->contains("seed.completed")); // global keys stay
        // The four are the store file, its -wal file, the media folder as a whole and the avatar.
        QVERIFY(log.contains("HalvernAI.persistence", "Data spaces: moved 4 legacy item(s) into space legacy"));

        // Without a token the launch then opens "local"; the moved data stays in legacy.
        DataSpaceStore store(environment());
        QCOMPARE(store.spaceID(), QString("local"));
        // The token comes after the launch, which had already settled on "local". The switch then
        // opens the moved store and finds the one conversation.
        token = "t";
        QCOMPARE(store.switchSpace("legacy")->mainContext()->fetch<ConversationRecord>().size(), 1);
    }

    // A folder that exists on both sides is merged file by file, and whatever the space already
    // has wins. The root's copy of such a file stays where it is, so no data is lost on either
    // side.
    void legacyMoveMergesAndNeverOverwrites()
    {
        const QString space = root + "/Spaces/local";
        writeBytes(root + "/HalvernMedia/a.png", "root a");
        writeBytes(root + "/HalvernMedia/b.png", "root b");
        writeBytes(space + "/HalvernMedia/b.png", "space b");
        writeBytes(root + "/HalvernLocal.store", "root store");
        writeBytes(space + "/HalvernLocal.store", "space store");
        writeBytes(root + "/account-avatar", "root avatar");
        QDir().mkpath(space + "/account-avatar"); // a folder holds the name
        DataSpaceStore::moveLegacyItems(root, *defaults);
        QCOMPARE(defaults->string("data.space.legacyTarget"), std::optional<QString>("local"));
        QVERIFY(!defaults->contains("data.space.legacyOwner"));
        QCOMPARE(readBytes(space + "/HalvernMedia/a.png"), QByteArray("root a"));
        QCOMPARE(readBytes(space + "/HalvernMedia/b.png"), QByteArray("space b"));
        QCOMPARE(readBytes(root + "/HalvernMedia/b.png"), QByteArray("root b")); // not empty: stays
        QCOMPARE(readBytes(root + "/HalvernLocal.store"), QByteArray("root store"));
        QCOMPARE(readBytes(space + "/HalvernLocal.store"), QByteArray("space store"));
        QCOMPARE(readBytes(root + "/account-avatar"), QByteArray("root avatar"));

        // Once the root folder is empty after a merge, it goes.
        QFile::remove(space + "/HalvernMedia/b.png");
        DataSpaceStore::moveLegacyItems(root, *defaults);
        QVERIFY(!QFileInfo::exists(root + "/HalvernMedia"));
        QCOMPARE(readBytes(space + "/HalvernMedia/b.png"), QByteArray("root b"));
    }

    // A store another process holds: the launch gives up on it within about a second, and the
    // main thread's event loop keeps turning meanwhile, so the window stays responsive.
    void lockedStoreLaunchKeepsTheMainThreadResponsive()
    {
        // The store is created and closed first, so that the lock is the only thing that keeps the
        // launch from opening it.
        const QString path = DataSpaceStore::directory("local", root) + "/HalvernLocal.store";
        {
            auto container = ModelContainer::open(path, storeSchema());
            container->mainContext()->insert(newConversation("held"));
            QVERIFY(container->mainContext()->save());
        }
        LockedStore locked(path);
        // Without a lock in force the store would open normally and the timing below would show
        // nothing.
        QVERIFY(locked.isHeld());

        QElapsedTimer clock;
        // Started before the constructor, so a launch that blocks there is counted.
        clock.start();
        DataSpaceStore store(backgroundEnvironment(), DataSpaceStore::Launch::inBackground);
        // The bounds leave room for a loaded machine but stay well under the second the launch
        // spends on the held store, which a main-thread wait would show.
        QVERIFY2(clock.elapsed() < 500, "the launch waited on the main thread");
        // During the opening the space id is already known, but there is no container, so callers
        // have to check isReady() or wait.
        QVERIFY(!store.isReady());
        QCOMPARE(store.container(), nullptr);
        QCOMPARE(store.spaceID(), QString("local"));

        // The gap is measured from here, so a standstill before the first tick counts as well.
        qint64 last = clock.elapsed();
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        // The timer fires on this thread, between other events. If the loop were blocked for 600
        // ms, the next tick would come that much late and longestGap would pass its limit of 400.
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
        ticker.start();
        QSignalSpy ready(&store, &DataSpaceStore::readyChanged);
        // wait() runs the event loop, which lets both the ticker and the store's notice through.
        QVERIFY(ready.wait(5000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("ready after %1 ms").arg(elapsed)));
        QVERIFY2(longestGap < 400, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));
        QVERIFY(store.isReady());
        // The held store is replaced by a container in memory, and the flag for a pending reset is
        // left in the preferences.
        QVERIFY(store.container()->isInMemory());
        QVERIFY(defaults->boolOr("store.reset.pending", false));
        QCOMPARE(ready.size(), 1);
    }

    // A healthy store opened in the background: repaired and used on the main thread; a caller
    // that needs it at once waits for it.
    void backgroundLaunchFinishesOnTheMainThread()
    {
        const QString path = DataSpaceStore::directory("local", root) + "/HalvernLocal.store";
        QUuid interrupted;
        {
            auto container = ModelContainer::open(path, storeSchema());
            // A record left in the state "generating", as an interrupted run would leave it.
            // Finishing the container must turn it into "failed".
            auto record = std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, "p", "m", "prov",
                                                                 "a.png", QString("generating"), std::nullopt,
                                                                 std::nullopt, at(1));
            // The id is taken before the move, since the pointer is empty afterwards.
            interrupted = record->id();
            container->mainContext()->insert(std::move(record));
            QVERIFY(container->mainContext()->save());
        }
        DataSpaceStore store(backgroundEnvironment(), DataSpaceStore::Launch::inBackground);
        QSignalSpy ready(&store, &DataSpaceStore::readyChanged);
        // Returns with the store ready and the signal already sent.
        store.waitUntilReady();
        QVERIFY(store.isReady());
        QCOMPARE(ready.size(), 1);
        QVERIFY(!store.container()->isInMemory());
        auto context = store.container()->mainContext();
        // The file was opened on a worker, but the context must belong to the thread that uses it,
        // which is this one.
        QCOMPARE(context->thread(), QThread::currentThread());
        QCOMPARE(context->find<GeneratedMediaRecord>(interrupted)->generationStatusRaw(), std::optional<QString>("failed"));
        // The watcher's later notice changes nothing.
        QTest::qWait(50);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(opened, QStringList{"local"});
        token = "t";
        QVERIFY(store.switchSpace("user-3"));
        QCOMPARE(opened, QStringList({"local", "user-3"}));
    }

    // The journal and shared-memory files of a legacy store move before the store file, seen
    // from the file system's own record of the renames.
    void legacyStoreCompanionsMoveFirst()
    {
        // Plain text will do for the contents, because the move handles these as files and does
        // not open the store.
        writeBytes(root + "/HalvernLocal.store", "store");
        writeBytes(root + "/HalvernLocal.store-wal", "journal");
        writeBytes(root + "/HalvernLocal.store-shm", "shared");
        // Non-blocking, so that read() below fails once the queue is empty and the loop ends. A
        // blocking read would wait for ever.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // The watch must be in place before the move. It reports names that are renamed out of the
        // root folder, in the order in which that happens.
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(root).constData(), IN_MOVED_FROM) >= 0);
        DataSpaceStore::moveLegacyItems(root, *defaults);
        QStringList order;
        // The buffer is read through inotify_event pointers, so it needs the alignment of that
        // type.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // One read can deliver several events. Each is a fixed header followed by len bytes of
            // name, so the step to the next is the size of both together.
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // The name is padded with zero bytes, and the conversion stops at the first of
                // them.
                if (event->len > 0)
                    order << QString::fromUtf8(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        QCOMPARE(order.size(), 3);
        // Only the last place is fixed, and the two companions may go in either order. A move
        // broken off midway then leaves the store file at the root, where a later run can still
        // find it.
        QCOMPARE(order.last(), QString("HalvernLocal.store"));
        QCOMPARE(readBytes(root + "/Spaces/local/HalvernLocal.store-wal"), QByteArray("journal"));
    }

    // The name "Spaces" is taken by a file, so no space folder can be made. The move must then
    // leave both files with their bytes, and no exception may reach the caller.
    void fileWhereSpacesFolderGoesStopsTheMoveSilently()
    {
        writeBytes(root + "/Spaces", "file");
        writeBytes(root + "/account-avatar", "face");
        DataSpaceStore::moveLegacyItems(root, *defaults);
        QCOMPARE(readBytes(root + "/account-avatar"), QByteArray("face"));
        QCOMPARE(readBytes(root + "/Spaces"), QByteArray("file"));
    }
};

HALVERN_TEST(DataSpaceStoreTest)
#include "DataSpaceStoreTest.moc"
