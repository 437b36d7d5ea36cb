/*
 * Exercises the undo journal that the write tool keeps for a chat message. A typical test writes
 * through CodeTools::runWrite under a random message id, so FileChangeStore saves the file's
 * earlier bytes as an .orig blob and adds an entry to index.json in that message's folder. It then
 * inspects the folder, calls revert and checks the counts, the notes and the files on disk. The
 * journal lives under the application support folder, not in the temporary project, so the message
 * id is what keeps one test's journal apart from another's. Further cases damage or block the
 * journal and expect the write to fail before it touches the project.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/CodeToolRuns.h"
#include "agent/codetools/FileChangeStore.h"
#include "model/folders/AppFolders.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;

namespace {
// Blocks until the write has finished and returns the tool's text, which ends in a diff. A refused
// write surfaces as an exception, so tests that expect one wrap this call in errorText.
QString write(const Project &project, const QUuid &message, const QString &path, const QString &content)
{
    return await(CodeTools::runWrite({{"path", path.toStdString()}, {"content", content.toStdString()}},
                                     project.root(), message));
}

// Gives an empty array when the index is missing and also when it does not parse, so tests that
// must tell these apart check the folder or the blobs as well.
QJsonArray indexOf(const QUuid &message)
{
    QFile file(*FileChangeStore::folder(message) + "/index.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Counts saved originals from the directory itself rather than from the index, so a blob that no
// entry refers to any more still shows up.
QStringList blobsOf(const QUuid &message)
{
    return QDir(*FileChangeStore::folder(message)).entryList({"*.orig"}, QDir::Files);
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake.
class FileChangeStoreTest : public QObject {
    Q_OBJECT
private slots:
    // The journal remembers the state before the message's first write and the hash after its last
    // one. Here the file goes from "first" to "second" to "third": one entry, one blob holding
    // "first", and a postHash of "third". A second blob would mean that undo could stop at
    // "second", a state the user never had before the reply.
    void layoutAndTwoWritesToOneFile()
    {
        Project project;
        project.write("a.txt", "first\n");
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "second\n");
        write(project, message, "a.txt", "third\n");

        const QString folder = *FileChangeStore::folder(message);
        QCOMPARE(folder, appSupportDirectory() + "/FileSnapshots/" + message.toString(QUuid::WithoutBraces).toUpper());
        // A UUID without braces has 32 hex digits and 4 hyphens, hence 36 characters.
        QCOMPARE(QFileInfo(folder).fileName().size(), 36);
        const QStringList blobs = blobsOf(message);
        QCOMPARE(blobs.size(), 1);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.orig$")
                    .match(blobs.first()).hasMatch());
        QFile blob(folder + "/" + blobs.first());
        QVERIFY(blob.open(QIODevice::ReadOnly));
        QCOMPARE(blob.readAll(), QByteArray("first\n"));

        const QJsonArray index = indexOf(message);
        QCOMPARE(index.size(), 1);
        const QJsonObject entry = index.first().toObject();
        // QJsonObject returns its keys sorted, so this checks which fields exist, not the order
        // they were written in. It also shows that createdDirectories is left out when the write
        // made no folder.
        QCOMPARE(entry.keys(), (QStringList{"blob", "path", "postHash"}));
        QCOMPARE(entry["path"].toString(), project.path("a.txt"));
        QCOMPARE(entry["blob"].toString(), blobs.first());
        QCOMPARE(entry["postHash"].toString(), FileChangeStore::sha256Hex("third\n"));
        // Compares with Qt's own SHA-256 as well, so a mistake in sha256Hex cannot hide by being
        // on both sides of the check.
        QCOMPARE(entry["postHash"].toString(),
                 QString::fromLatin1(QCryptographicHash::hash("third\n", QCryptographicHash::Sha256).toHex()));

        // The file still hashes to the recorded postHash, so undo may restore it. With its last
        // entry gone, the whole message folder is removed too.
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 1);
        QVERIFY(result.changed.isEmpty() && result.failed.isEmpty());
        QCOMPARE(project.read("a.txt"), QByteArray("first\n"));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Compares raw text because parsing into a QJsonObject would lose the field order. The second
    // entry shows that unset optionals are omitted rather than written as null.
    void indexIsCompactJsonInFieldOrder()
    {
        const QByteArray json = FileChangeStore::encodeIndex(
            {{"/p/a", "B.orig", "ff", QStringList{"/p/x", "/p/x/y"}}, {"/p/b", std::nullopt, std::nullopt, std::nullopt}});
        QCOMPARE(json, QByteArray(R"([{"path":"/p/a","blob":"B.orig","postHash":"ff","createdDirectories":["/p/x","/p/x/y"]},{"path":"/p/b"}])"));
        // Decoding is lenient about extra fields and reads a null blob as no blob. It is strict
        // about the shape: an entry without a path, a top level that is not an array, or text that
        // is not JSON yields no index at all, which callers can tell from an empty one.
        const auto decoded = FileChangeStore::decodeIndex(R"([{"path":"/p/b","unknown":1,"blob":null}])");
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), size_t(1));
        QVERIFY(!decoded->front().blob);
        QVERIFY(!FileChangeStore::decodeIndex(R"([{"blob":"x"}])"));
        QVERIFY(!FileChangeStore::decodeIndex(R"({"path":"x"})"));
        QVERIFY(!FileChangeStore::decodeIndex("not json"));
    }

    void hexByteStringsOfADigest()
    {
        // The explicit length of 4 is needed because the data starts with a zero byte, where a
        // plain C string would end. The byte 0x0f must keep its leading zero and become "0f", or
        // digests would vary in length.
        QCOMPARE(hexByteStrings(QByteArray("\x00\x0f\xa0\xff", 4)), (QStringList{"00", "0f", "a0", "ff"}));
        QCOMPARE(FileChangeStore::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }

    // Undo compares the file's present content with the postHash of the last write. "by the user"
    // does not hash like "by the AI", so the file is reported under changed, not failed, and its
    // entry and saved original stay in the journal.
    void undoLeavesAUserChangedFileAlone()
    {
        Project project;
        project.write("a.txt", "original");
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "by the AI");
        project.write("a.txt", "by the user");
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 0);
        QCOMPARE(result.changed, QStringList{project.path("a.txt") + ": changed since the AI edited it, so it was left alone."});
        QVERIFY(result.failed.isEmpty());
        QCOMPARE(project.read("a.txt"), QByteArray("by the user"));
        QCOMPARE(indexOf(message).size(), 1);
        QVERIFY(QFileInfo::exists(*FileChangeStore::folder(message)));
    }

    // A path that did not exist before has no blob, and undo deletes the file instead of restoring
    // one. createdDirectories lists outer folders first, so removal has to run backwards:
    // "new/dir" goes first, and "new" would follow if it were empty.
    void createdFileAndFoldersAreRemovedInnermostFirst()
    {
        Project project;
        const QUuid message = QUuid::createUuid();
        const QString out = write(project, message, "new/dir/a.txt", "x\ny");
        QCOMPARE(out, "Wrote new/dir/a.txt.\n--- diff ---\n--- a/new/dir/a.txt\n+++ b/new/dir/a.txt\n@@\n+x\n+y");
        const QJsonObject entry = indexOf(message).first().toObject();
        QVERIFY(!entry.contains("blob"));
        QCOMPARE(entry["createdDirectories"].toArray(), (QJsonArray{project.path("new"), project.path("new/dir")}));
        QVERIFY(blobsOf(message).isEmpty());

        // A second file in "new" written by the user keeps that folder alive.
        project.write("new/keep.txt", "mine");
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 1);
        QVERIFY(!project.exists("new/dir"));
        QVERIFY(project.exists("new/keep.txt"));
    }

    // A file deleted since the write does not count as a user change that blocks undo. The
    // overwritten file gets its original back, and the created one is already gone, which is the
    // state undo wants, so both count as reverted.
    void deletedFilesAreHandled()
    {
        Project project;
        project.write("kept.txt", "old");
        const QUuid message = QUuid::createUuid();
        write(project, message, "kept.txt", "new");
        write(project, message, "created.txt", "made");
        QFile::remove(project.path("kept.txt"));
        QFile::remove(project.path("created.txt"));
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 2);
        QCOMPARE(project.read("kept.txt"), QByteArray("old"));
        QVERIFY(!project.exists("created.txt"));
    }

    // An entry without a fingerprint means the reply left no file at that path (the write never
    // landed). A file standing there now is someone else's: undo keeps it, whether the reply
    // had an original to put back or had created the path.
    void fileAtAPathTheReplyLeftEmptyIsLeftAlone_data()
    {
        QTest::addColumn<bool>("hadOriginal");
        QTest::newRow("original saved") << true;
        QTest::newRow("path was new") << false;
    }

    void fileAtAPathTheReplyLeftEmptyIsLeftAlone()
    {
        QFETCH(bool, hadOriginal);
        // An empty optional means that the path did not exist before, which differs from a file
        // that existed with no content.
        const std::optional<QByteArray> prior = hadOriginal ? std::optional<QByteArray>("old") : std::nullopt;
        Project project;
        const QUuid message = QUuid::createUuid();
        // Calling record without a write behind it gives an entry with no postHash, as when a
        // reply stops between journaling and writing.
        FileChangeStore::record(prior, project.path("a.txt"), message, {});
        project.write("a.txt", "made by the user afterwards");
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 0);
        QCOMPARE(result.changed, QStringList{project.path("a.txt") + ": changed since the AI edited it, so it was left alone."});
        QVERIFY(result.failed.isEmpty());
        QCOMPARE(project.read("a.txt"), QByteArray("made by the user afterwards"));
        QCOMPARE(indexOf(message).size(), 1);
    }

    // The counterpart of the case above: the entry has no postHash and no file stands at the path,
    // so nothing of the user's can be overwritten and the original is put back.
    void missingFileWithoutPostHashGetsItsOriginalBack()
    {
        Project project;
        const QUuid message = QUuid::createUuid();
        FileChangeStore::record(QByteArray("old"), project.path("a.txt"), message, {});
        QCOMPARE(FileChangeStore::revert(message).reverted, 1);
        QCOMPARE(project.read("a.txt"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(*FileChangeStore::folder(message)));
    }

    // An undo can be limited to some paths, and the entries left out remain available for a later
    // call.
    void revertByPathSet()
    {
        Project project;
        project.write("a.txt", "a0");
        project.write("b.txt", "b0");
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "a1");
        write(project, message, "b.txt", "b1");
        // Yields a word instead of a bool so that a failure tells a missing index from one with
        // the wrong number of entries.
        const QByteArray before = QFile(*FileChangeStore::folder(message) + "/index.json").exists()
            ? indexOf(message).size() == 2 ? QByteArray("ok") : QByteArray("bad") : QByteArray("missing");
        QCOMPARE(before, QByteArray("ok"));

        // An empty set selects nothing, whereas leaving the argument out selects every entry.
        // Mixing up the two would turn "undo none" into "undo all".
        auto none = FileChangeStore::revert(message, QSet<QString>{});
        QCOMPARE(none.reverted, 0);
        QVERIFY(none.changed.isEmpty() && none.failed.isEmpty());
        QCOMPARE(indexOf(message).size(), 2);

        // Paths must be given in the absolute form that the index stores.
        auto onlyB = FileChangeStore::revert(message, QSet<QString>{project.path("b.txt")});
        QCOMPARE(onlyB.reverted, 1);
        QCOMPARE(project.read("b.txt"), QByteArray("b0"));
        QCOMPARE(project.read("a.txt"), QByteArray("a1"));
        QCOMPARE(indexOf(message).size(), 1);
        QCOMPARE(blobsOf(message).size(), 2); // reverted blobs stay until the folder goes
        QCOMPARE(FileChangeStore::revert(message).reverted, 1);
        QVERIFY(!QFileInfo::exists(*FileChangeStore::folder(message)));
    }

    // Entries are recorded as one.txt, then two.txt, and undo walks them backwards, so the note
    // about two.txt comes first.
    void notesComeMostRecentlyFirstChangedFirst()
    {
        Project project;
        const QUuid message = QUuid::createUuid();
        write(project, message, "one.txt", "1");
        write(project, message, "two.txt", "2");
        project.write("one.txt", "user");
        project.write("two.txt", "user");
        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.changed.size(), 2);
        QVERIFY(result.changed.at(0).startsWith(project.path("two.txt")));
        QVERIFY(result.changed.at(1).startsWith(project.path("one.txt")));
    }

    // A message that changed no files has no folder, and that is an ordinary empty result rather
    // than a failure.
    void revertWithoutJournalDoesNothing()
    {
        const auto result = FileChangeStore::revert(QUuid::createUuid());
        QCOMPARE(result.reverted, 0);
        QVERIFY(result.changed.isEmpty() && result.failed.isEmpty());
    }

    // An index cut off in mid-write must not pass for an empty one: revert would then report
    // nothing to do, and the folder with the only copy of "precious" could be dropped.
    void corruptIndexKeepsTheOriginals()
    {
        Project project;
        project.write("a.txt", "precious");
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "changed");
        const QString folder = *FileChangeStore::folder(message);
        QFile index(folder + "/index.json");
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write("[{\"pa");
        index.close();

        const auto result = FileChangeStore::revert(message);
        QCOMPARE(result.reverted, 0);
        QCOMPARE(result.failed.size(), 1);
        QVERIFY(result.failed.first().contains("cannot be read"));
        QCOMPARE(blobsOf(message).size(), 1);

        // Recording more changes refuses rather than start over and orphan the blob.
        const QString error = errorText([&] { write(project, message, "b.txt", "x"); });
        QVERIFY2(error.contains("cannot be read"), qPrintable(error));
        QVERIFY(!project.exists("b.txt"));
        QCOMPARE(blobsOf(message).size(), 1);
    }

    void indexIsReplacedWhole()
    {
        // A reader never sees a half index: the new one arrives by rename, the old one stays whole.
        Project project;
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "1");
        const QString path = *FileChangeStore::folder(message) + "/index.json";
        // Opened before the second write, this handle stays on the old file after the rename. It
        // reads one entry while a fresh open by path finds two; rewriting the file in place would
        // change what the handle sees.
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        write(project, message, "b.txt", "2");
        QCOMPARE(QJsonDocument::fromJson(reader.readAll()).array().size(), 1);
        QCOMPARE(indexOf(message).size(), 2);
    }

    // If the original cannot be saved, the write must not happen, since there would be no way
    // back.
    void missingApplicationSupportRefusesTheWrite()
    {
        Project project;
        project.write("a.txt", "keep");
        // A file where the data folder should be: the support folder cannot be created.
        QTemporaryDir blockedHome;
        QFile blocker(blockedHome.filePath("data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(blockedHome.filePath("data")));
        const QString error = errorText([&] { write(project, QUuid::createUuid(), "a.txt", "lost"); });
        const auto revert = FileChangeStore::revert(QUuid::createUuid());
        // Restored before the checks, because a failing QVERIFY or QCOMPARE returns at once and
        // would leave the changed variable to the tests that follow.
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY2(error != "<no error>", qPrintable(error));
        QCOMPARE(project.read("a.txt"), QByteArray("keep"));
        QCOMPARE(revert.reverted, 0);
        QCOMPARE(revert.failed.size(), 1);
    }

    void journalWriteFailureLeavesTheFileUntouched()
    {
        Project project;
        project.write("a.txt", "keep");
        const QUuid message = QUuid::createUuid();
        // A plain file where the message folder belongs: the journal cannot be written.
        const QString folder = *FileChangeStore::folder(message);
        // The parent folder may not exist yet when this test runs first or alone, and the blocker
        // could not be created without it.
        QDir().mkpath(QFileInfo(folder).path());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString error = errorText([&] { write(project, message, "a.txt", "lost"); });
        QVERIFY2(error.contains("not a folder"), qPrintable(error));
        QCOMPARE(project.read("a.txt"), QByteArray("keep"));
        QVERIFY(!project.exists("b.txt"));
    }

    // Without a message id the write goes ahead but cannot be undone here. The folder list is
    // compared before and after, not with an empty list, because other tests leave their journals
    // behind.
    void withoutMessageNoJournal()
    {
        Project project;
        const QDir snapshots(appSupportDirectory() + "/FileSnapshots");
        const QStringList before = snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        await(CodeTools::runWrite({{"path", "a.txt"}, {"content", "x"}}, project.root(), std::nullopt));
        QCOMPARE(project.read("a.txt"), QByteArray("x"));
        QCOMPARE(snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    }

    // Discarding gives up the chance to undo and leaves the project file as the reply wrote it.
    void discardRemovesTheFolder()
    {
        Project project;
        const QUuid message = QUuid::createUuid();
        write(project, message, "a.txt", "x");
        QVERIFY(QFileInfo::exists(*FileChangeStore::folder(message)));
        FileChangeStore::discard(message);
        QVERIFY(!QFileInfo::exists(*FileChangeStore::folder(message)));
        FileChangeStore::discard(message); // a missing folder is fine
        QCOMPARE(project.read("a.txt"), QByteArray("x"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// not in a header.
HALVERN_TEST(FileChangeStoreTest)
#include "FileChangeStoreTest.moc"
