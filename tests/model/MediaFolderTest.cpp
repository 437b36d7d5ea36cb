/*
 * Exercises how a stored media location turns into a URL and which files a deletion may touch,
 * using real files below the app's data folder. The current space, taken from the user defaults,
 * decides the media folder, and init clears that setting so that tests begin in the space "local".
 * Resolving and deleting share the rule that a vanished file is replaced by one of the same name
 * in the media folder. Nothing empties the folder between tests, so they use different file names.
 */
#include "TestRegistry.h"

#include "model/folders/AppFolders.h"
#include "model/media/MediaFolder.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

using namespace halvern;

namespace {
// Creates missing parent folders first, then writes the file, replacing one that is already there.
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class MediaFolderTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UserDefaults::standard().remove("data.space.current"); }

    void folderIsPerSpaceAndFollowsSwitches()
    {
        const QString local = mediaDirectory();
        QCOMPARE(local, appSupportDirectory() + "/Spaces/local/HalvernMedia");
        QVERIFY(QFileInfo(local).isDir());
        // Surrounding white space is trimmed. No a.png has been written, so a bare name resolves
        // whether or not the file exists.
        QCOMPARE(resolveMediaURL("  a.png \n")->toLocalFile(), local + "/a.png");
        UserDefaults::standard().setString("data.space.current", "user-7");
        // The folder path is cached, yet a change of space has to take effect without a forced
        // refresh.
        QCOMPARE(resolveMediaURL("a.png")->toLocalFile(), appSupportDirectory() + "/Spaces/user-7/HalvernMedia/a.png");
    }

    void forcedRefreshRecreatesARemovedFolder()
    {
        const QString folder = mediaDirectory();
        QVERIFY(QDir(folder).removeRecursively());
        // A cached answer does not look at the disk, so the folder stays missing until the
        // argument true has it made again.
        QCOMPARE(mediaDirectory(), folder); // still cached
        QVERIFY(!QFileInfo(folder).exists());
        QCOMPARE(mediaDirectory(true), folder);
        QVERIFY(QFileInfo(folder).isDir());
    }

    void locationForms_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // "<none>", a URL, or "media:<name>"
        QTest::newRow("blank") << "   " << "<none>";
        QTest::newRow("https") << "https://example.com/a.mp4" << "https://example.com/a.mp4";
        QTest::newRow("bare name") << "b.jpg" << "media:b.jpg";
        QTest::newRow("relative path is a path") << "folder/c.txt" << "file:folder/c.txt";
        QTest::newRow("absolute path") << "/tmp/elsewhere/d.txt" << "file:///tmp/elsewhere/d.txt";
        // The scheme is matched case-sensitively, so this is taken for a relative path and not for
        // a remote address.
        QTest::newRow("capital scheme is a path") << "HTTPS://x/y" << "file:HTTPS://x/y";
        QTest::newRow("dot dot") << ".." << "<none>";
        QTest::newRow("dot") << "." << "<none>";
    }
    void locationForms()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        const auto url = resolveMediaURL(location);
        if (expected == "<none>") {
            QVERIFY(!url);
        } else if (expected.startsWith("media:")) {
            // Cuts off the six characters of the marker: "media:b.jpg" leaves "b.jpg".
            QCOMPARE(url->toLocalFile(), mediaDirectory() + "/" + expected.mid(6));
        } else if (expected.startsWith("file:") && !expected.startsWith("file://")) {
            QCOMPARE(*url, QUrl::fromLocalFile(expected.mid(5)));
        } else {
            QCOMPARE(*url, QUrl(expected));
        }
    }

    void fileUrlFallsBackToTheMediaNamesake()
    {
        const QString inMedia = mediaDirectory() + "/e.png";
        writeFile(inMedia);
        const QString gone = "file:///nowhere/at/all/e.png";
        QCOMPARE(resolveMediaURL(gone)->toLocalFile(), inMedia);
        // There is no f.png in the media folder, so the URL comes back unchanged although its file
        // is missing.
        QCOMPARE(*resolveMediaURL("file:///nowhere/f.png"), QUrl("file:///nowhere/f.png"));
        // Deletion follows the same fallback, so the stale URL removes the namesake in the media
        // folder.
        deleteMediaFile(gone);
        QVERIFY(!QFile::exists(inMedia));
    }

    void deletionStaysInsideTheMediaFolders()
    {
        QTemporaryDir outside;
        const QString elsewhere = outside.filePath("keep.txt");
        writeFile(elsewhere);
        deleteMediaFile(elsewhere);
        QVERIFY(QFile::exists(elsewhere));
        deleteMediaFile("https://example.com/x.png");

        // Neither "." nor ".." nor a folder is ever removed.
        writeFile(mediaDirectory() + "/sub/inner.txt");
        deleteMediaFile(".");
        deleteMediaFile("..");
        deleteMediaFile(mediaDirectory() + "/sub");
        QVERIFY(QFile::exists(mediaDirectory() + "/sub/inner.txt"));
        deleteMediaFile(mediaDirectory() + "/sub/../sub/inner.txt");
        QVERIFY(!QFile::exists(mediaDirectory() + "/sub/inner.txt"));
        // A path that climbs out of the media folder is not inside it.
        const QString spaceFile = mediaDirectory() + "/../store-neighbour";
        writeFile(spaceFile);
        deleteMediaFile(spaceFile);
        QVERIFY(QFile::exists(spaceFile));
    }

    void legacyContainerDeletionTakesTheNamesakeToo()
    {
        const QString legacy = legacyContainerMediaDirectory() + "/g.mov";
        const QString current = mediaDirectory() + "/g.mov";
        writeFile(legacy);
        writeFile(current);
        QVERIFY(isInLegacyContainerMedia(QUrl::fromLocalFile(legacy)));
        // The folder itself does not count as being inside it.
        QVERIFY(!isInLegacyContainerMedia(QUrl::fromLocalFile(legacyContainerMediaDirectory())));
        // One call removes two files: the one named and the file of the same name in the current
        // media folder.
        deleteMediaFile(legacy);
        QVERIFY(!QFile::exists(legacy));
        QVERIFY(!QFile::exists(current));
    }
};

HALVERN_TEST(MediaFolderTest)
#include "MediaFolderTest.moc"
