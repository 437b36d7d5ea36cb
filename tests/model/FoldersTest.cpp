/*
 * Checks the app's private folders on the real file system: where the data, cache and space
 * directories sit, that they come out with mode 0700, and what happens when a plain file occupies
 * a needed path. Expected paths are built from XDG_DATA_HOME and XDG_CACHE_HOME, so the tests
 * count on both being set. Two tests pass a temporary root instead, which keeps their space
 * folders out of the shared data folder.
 */
#include "TestRegistry.h"

#include "model/folders/AppFolders.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/errors/LocalizedError.h"

#include <QTest>

#include <sys/stat.h>

using namespace halvern;

namespace {
int modeOf(const QString &path)
{
    // Zeroed first, so a failed stat gives mode 0, which no comparison with 0700 accepts.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}
} // namespace

class FoldersTest : public QObject {
    Q_OBJECT
private slots:
    void appSupportIsPrivateBelowDataHome()
    {
        const QString folder = appSupportDirectory();
        QCOMPARE(folder, qEnvironmentVariable("XDG_DATA_HOME") + "/Osterby.HalvernAI");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(cachesDirectory(), qEnvironmentVariable("XDG_CACHE_HOME") + "/Osterby.HalvernAI");
    }

    void openPermissionsAreRepaired()
    {
        const QString folder = appSupportDirectory();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The folder now exists with mode 0755; asking for it again must tighten it, not just
        // return the path.
        QCOMPARE(appSupportDirectory(), folder);
        QCOMPARE(modeOf(folder), 0700);
    }

    void spaceFolderCreatedWithParents()
    {
        const QString folder = DataSpaceStore::directory("local");
        QCOMPARE(folder, appSupportDirectory() + "/Spaces/local");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), 0700);
        // The parent made along the way needs the private mode too, not just the last folder.
        QCOMPARE(modeOf(appSupportDirectory() + "/Spaces"), 0700);

        QTemporaryDir root;
        QCOMPARE(DataSpaceStore::directory("user-1", root.path()), root.path() + "/Spaces/user-1");
    }

    void fileInTheWayIsAClearError()
    {
        QTemporaryDir root;
        QFile blocker(root.filePath("Spaces"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("keep me");
        blocker.close();
        try {
            DataSpaceStore::directory("local", root.path());
            QFAIL("expected an error");
        } catch (const FileSystemError &error) {
            QVERIFY(error.localizedDescription().contains("Spaces"));
        }
        QVERIFY(QFileInfo(root.filePath("Spaces")).isFile()); // nothing lost
        QFile check(root.filePath("Spaces"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep me"));
    }
};

HALVERN_TEST(FoldersTest)
#include "FoldersTest.moc"
