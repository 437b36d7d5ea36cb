#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/persistence/PersistenceController.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"

#include <QtTest>

using namespace halvern;
using namespace halvern::test;

namespace {
void writeBytes(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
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
    std::unique_ptr<UserDefaults> defaults;
    QString token;
    QStringList opened;

    DataSpaceStore::Environment environment()
    {
        DataSpaceStore::Environment e;
        e.root = root;
        e.defaults = defaults.get();
        e.readKeychain = [this](const QString &key) { return key == "account.accessToken" ? token : QString(); };
        e.makeContainer = [this](const QString &space) {
            opened << space;
            auto env = PersistenceController::Environment::production();
            const QString base = root;
            env.spaceDirectory = [base](const QString &id) { return DataSpaceStore::directory(id, base); };
            env.lockDirectory = [base] { return base; };
            env.defaults = defaults.get();
            return PersistenceController::makeContainer(space, env);
        };
        e.sandboxMigration = nullptr;
        return e;
    }

private slots:
    void init()
    {
        root = dir.path() + "/support";
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        defaults = std::make_unique<UserDefaults>(dir.path() + "/prefs.json");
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

        QSignalSpy spaceSpy(&store, &DataSpaceStore::spaceIDChanged);
        QSignalSpy containerSpy(&store, &DataSpaceStore::containerChanged);
        LogCapture log;
        auto user = store.switchSpace("user-7");
        QCOMPARE(defaults->string("data.space.current"), std::optional<QString>("user-7"));
        QCOMPARE(store.container(), user);
        QCOMPARE(spaceSpy.size(), 1);
        QCOMPARE(containerSpy.size(), 1);
        QVERIFY(user->mainContext()->fetch<ConversationRecord>().isEmpty());
        QCOMPARE(user->path(), root + "/Spaces/user-7/HalvernLocal.store");
        QVERIFY(log.contains("HalvernAI.persistence", "Data spaces: switched to user-7"));

        // Back to a space used before: the same container, the store is not opened again.
        QCOMPARE(store.switchSpace("local"), local);
        QCOMPARE(store.container()->mainContext()->fetch<ConversationRecord>().size(), 1);
        QCOMPARE(opened, QStringList({"local", "user-7"}));

        // The current space again: no write, no log, no signal.
        log.clear();
        defaults->remove("data.space.current");
        QCOMPARE(store.switchSpace("local"), local);
        QVERIFY(!defaults->contains("data.space.current"));
        QVERIFY(log.messages("HalvernAI.persistence").isEmpty());
        QCOMPARE(spaceSpy.size(), 2);
    }

    void launchWithoutTokenReturnsToLocal()
    {
        defaults->setString("data.space.current", "user-7");
        DataSpaceStore store(environment());
        QCOMPARE(store.spaceID(), QString("local"));
        QCOMPARE(defaults->string("data.space.current"), std::optional<QString>("local"));
        QCOMPARE(opened, QStringList({"local"}));
    }

    void ownedSpaces()
    {
        QCOMPARE(DataSpaceStore::ownedSpaceID(9, "bob", false, *defaults), QString("user-9"));
        defaults->setString("data.space.legacyOwner", "alice");
        QCOMPARE(DataSpaceStore::ownedSpaceID(3, "bob", false, *defaults), QString("user-3"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(7, "alice", false, *defaults), QString("legacy"));
        QVERIFY(!defaults->contains("data.space.legacyOwner"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(7, "alice", false, *defaults), QString("legacy"));
        QCOMPARE(DataSpaceStore::ownedSpaceID(9, "bob", true, *defaults), QString("user-9")); // recorded before
        const auto owners = defaults->dictionary("data.space.owners");
        QCOMPARE(QString::fromStdString(owners->dump()), QString(R"({"3":"user-3","7":"legacy","9":"user-9"})"));

        // The profile-sync path claims "legacy" for whoever is signed in.
        defaults->setString("data.space.legacyOwner", "carol");
        QCOMPARE(DataSpaceStore::ownedSpaceID(11, "dave", true, *defaults), QString("legacy"));
    }

    void ownersWithANonTextValueReadAsEmpty()
    {
        defaults->setDictionary("data.space.owners", nlohmann::json{{"5", "user-5"}, {"6", 42}});
        QCOMPARE(DataSpaceStore::ownedSpaceID(5, "eve", false, *defaults), QString("user-5"));
        QCOMPARE(QString::fromStdString(defaults->dictionary("data.space.owners")->dump()), QString(R"({"5":"user-5"})"));
    }

    void legacyItemsMoveIntoTheLegacySpace()
    {
        defaults->setString("account.username", "alice");
        defaults->setBool("seed.completed", true);
        defaults->setString("last_chat_model_id", "gpt-4o");
        defaults->setBool("migration.claudeHaikuReasoning.v1", true);
        defaults->setString(UserDefaults::spaceKey("last_chat_model_id", "legacy"), "kept");
        {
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
        QVERIFY(!defaults->contains("migration.claudeHaikuReasoning.v1@legacy"));
        QVERIFY(defaults->contains("seed.completed")); // global keys stay
        QVERIFY(log.contains("HalvernAI.persistence", "Data spaces: moved 4 legacy item(s) into space legacy"));

        // Without a token the launch then opens "local"; the moved data stays in legacy.
        DataSpaceStore store(environment());
        QCOMPARE(store.spaceID(), QString("local"));
        token = "t";
        QCOMPARE(store.switchSpace("legacy")->mainContext()->fetch<ConversationRecord>().size(), 1);
    }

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
