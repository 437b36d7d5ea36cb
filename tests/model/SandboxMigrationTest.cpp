/*
 * Checks the move of preferences and data files from an old sandbox container into the current
 * support folder. init lays out an empty old library and destination in a temporary folder, a case
 * fills them, and locations() hands their paths to migrateSandboxContainer. Non-empty data already
 * at the destination wins, old files are copied rather than moved, and a flag in the defaults
 * records completion unless the old preferences cannot be read.
 */
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/folders/AppFolders.h"
#include "model/spaces/SandboxMigration.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"

#include <QTest>

using namespace halvern;

namespace {
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// A missing file reads as empty, so a comparison with non-empty bytes also proves that the file
// exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
const QByteArray preferences =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "  <key>app_language</key><string>de</string>\n"
    "  <key>seed.completed</key><true/>\n"
    "  <key>count</key><integer>-3</integer>\n"
    "  <key>existing</key><string>old</string>\n"
    "  <key>list</key><array><string>a</string><integer>2</integer></array>\n"
    "</dict></plist>\n";
} // namespace

class SandboxMigrationTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString library, dataRoot, support;
    std::unique_ptr<UserDefaults> defaults;

    // Call this after init has set the paths. The result borrows defaults, which this object keeps
    // owning, while the appSupport function holds its own copy of the path.
    SandboxLocations locations()
    {
        SandboxLocations l;
        l.oldLibrary = library;
        const QString s = support;
        l.appSupport = [s] { return s; };
        l.defaults = defaults.get();
        return l;
    }

private slots:
    void init()
    {
        // One temporary folder serves all cases, so it is emptied and rebuilt here; the defaults
        // object is replaced as well, so that no flag carries over.
        QDir(dir.path()).removeRecursively();
        library = dir.path() + "/home/Library/Containers/Osterby.HalvernAI/Data/Library";
        dataRoot = library + "/Application Support";
        support = dir.path() + "/support";
        QDir().mkpath(dataRoot);
        QDir().mkpath(support);
        defaults = std::make_unique<UserDefaults>(dir.path() + "/prefs.json");
    }

    void noOldContainerMarksDone()
    {
        SandboxLocations l = locations();
        l.oldLibrary = std::nullopt;
        migrateSandboxContainer(l);
        QCOMPARE(defaults->boolean("migration.sandboxContainer.v1"), std::optional<bool>(true));
        // Production: this build has no container at all.
        UserDefaults::standard().remove("migration.sandboxContainer.v1");
        migrateSandboxContainerIfNeeded();
        QVERIFY(UserDefaults::standard().boolOr("migration.sandboxContainer.v1", false));
    }

    void copiesWhatIsMissing()
    {
        writeFile(library + "/Preferences/Osterby.HalvernAI.plist", preferences);
        defaults->setString("existing", "current");
        {
        }
        writeFile(dataRoot + "/HalvernLocal.store", "old store");
        writeFile(dataRoot + "/HalvernLocal.store-wal", "old wal");
        writeFile(dataRoot + "/HalvernLocal.store.corrupt-20200101-000000", "archive");
        writeFile(dataRoot + "/HalvernMedia/a.png", "old a");
        writeFile(dataRoot + "/HalvernMedia/b.png", "old b");
        writeFile(dataRoot + "/account-avatar", "face");
        writeFile(dataRoot + "/unrelated", "no");
        // The media folder is merged file by file: a.png is missing at the destination and gets
        // copied, while b.png keeps its new bytes.
        writeFile(support + "/HalvernMedia/b.png", "new b");
        writeFile(support + "/HalvernLocal.store", ""); // empty: not data

        LogCapture log;
        migrateSandboxContainer(locations());
        QCOMPARE(defaults->boolean("migration.sandboxContainer.v1"), std::optional<bool>(true));
        QCOMPARE(defaults->string("app_language"), std::optional<QString>("de"));
        QCOMPARE(defaults->boolean("seed.completed"), std::optional<bool>(true));
        QCOMPARE(defaults->integer("count"), std::optional<qint64>(-3));
        QCOMPARE(defaults->string("existing"), std::optional<QString>("current"));
        QCOMPARE(QString::fromStdString(defaults->array("list")->dump()), QString(R"(["a",2])"));
        QCOMPARE(readBytes(support + "/HalvernLocal.store"), QByteArray("old store"));
        QCOMPARE(readBytes(support + "/HalvernLocal.store-wal"), QByteArray("old wal"));
        QCOMPARE(readBytes(support + "/HalvernLocal.store.corrupt-20200101-000000"), QByteArray("archive"));
        QCOMPARE(readBytes(support + "/HalvernMedia/a.png"), QByteArray("old a"));
        QCOMPARE(readBytes(support + "/HalvernMedia/b.png"), QByteArray("new b"));
        QCOMPARE(readBytes(support + "/account-avatar"), QByteArray("face"));
        QVERIFY(!QFile::exists(support + "/unrelated"));
        // Staging names start with a dot, so QDir::Hidden is needed for leftovers to show up.
        QVERIFY(QDir(support).entryList({".migration-staging-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(QFile::exists(dataRoot + "/HalvernLocal.store")); // the old data stays
        QVERIFY(log.contains("HalvernAI.persistence", "Sandbox migration: 3 item(s) merged from old container"));
    }

    void destinationWithDataAndSymlinkedStoreAreLeftAlone()
    {
        writeFile(dataRoot + "/HalvernLocal.store", "old store");
        // The store itself is missing here, but a non-empty -wal counts as data. Copying the old
        // store beside it would pair a database with the log of another one.
        writeFile(support + "/HalvernLocal.store-wal", "new wal");
        migrateSandboxContainer(locations());
        QVERIFY(!QFile::exists(support + "/HalvernLocal.store"));
        QCOMPARE(readBytes(support + "/HalvernLocal.store-wal"), QByteArray("new wal"));

        // Both files go first, so that data at the destination can't be the reason why the linked
        // store is skipped below.
        QFile::remove(dataRoot + "/HalvernLocal.store");
        QFile::remove(support + "/HalvernLocal.store-wal");
        writeFile(dir.path() + "/real.store", "elsewhere");
        QVERIFY(QFile::link(dir.path() + "/real.store", dataRoot + "/HalvernLocal.store"));
        // Skipping a symbolic link still counts as success.
        QVERIFY(sandbox::copyStoreFiles(dataRoot, support));
        QVERIFY(!QFile::exists(support + "/HalvernLocal.store"));
    }

    void unreadablePreferencesLeaveTheFlagUnset()
    {
        writeFile(library + "/Preferences/Osterby.HalvernAI.plist", "not a property list");
        LogCapture log;
        migrateSandboxContainer(locations());
        // Checked with contains, since the flag must be absent and not merely false. While it is
        // unset, the migration is not recorded as done.
        QVERIFY(!defaults->contains("migration.sandboxContainer.v1"));
        QVERIFY(log.contains("HalvernAI.persistence", "Sandbox migration: cannot read old preferences"));
    }
};

HALVERN_TEST(SandboxMigrationTest)
#include "SandboxMigrationTest.moc"
