/*
 * Checks how the code panel's data is derived: changed files from reply journals and the disk, and
 * to-do lists and shell commands from a conversation's messages. The file tests write real files,
 * snapshots and index files through JournalFixture and let CodePanelLoader read them back. The
 * conversation tests turn compact JSON into message records and compare the results as short
 * strings made by the helpers. The two hash tests depend on a cache shared by the whole process,
 * so they clear it first and wait for the file's change time to age before loading.
 */
#include "JournalFixture.h"
#include "TestRegistry.h"

#include "chat/codepanel/BoundedFileRead.h"
#include "chat/codepanel/CodePanelLoader.h"
#include "chat/codepanel/FileHashCache.h"
#include "chat/codepanel/TextDecoding.h"
#include "model/records/MessageRecord.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using namespace halvern;
using namespace halvern::test;

// Lets the enum serve as a column type in a QTest data table. It has to stand at global scope,
// ahead of the code that uses the type that way.
Q_DECLARE_METATYPE(CodePanelFile::Kind)

namespace {

// A conversation written compactly as JSON: [{"role": "assistant", "parts": [
//   {"call": [id, name, input]}, {"result": [callID, output, outcome]}, {"text": "…"}]}].
struct Messages {
    // Owns the records that list points to. Each sits behind its own pointer, so its address stays
    // the same when the vector grows.
    std::vector<std::unique_ptr<MessageRecord>> owned;
    QList<MessageRecord *> list;

    // Malformed JSON or a message without a role throws, so a mistake in the test data does not
    // pass for an empty conversation.
    explicit Messages(const QByteArray &json)
    {
        const nlohmann::json messages = nlohmann::json::parse(json.toStdString());
        // Each message is dated one millisecond after the one before, so the dates agree with the
        // array order and no two are equal.
        qint64 ms = 1700000000000;
        for (const nlohmann::json &message : messages) {
            const QString role = QString::fromStdString(message.at("role").get<std::string>());
            // An id is needed only where a test must name the reply, as for the one being
            // generated; the others get a random one.
            auto record = std::make_unique<MessageRecord>(
                message.contains("id") ? QUuid(QString::fromStdString(message.at("id").get<std::string>()))
                                       : QUuid::createUuid(),
                MessageRole::assistant, QString(), QDateTime::fromMSecsSinceEpoch(ms++, Qt::UTC), false, nullptr);
            // The record is built as an assistant's and the raw role is written over that, which
            // lets a test store a role outside the enum, such as "tool".
            record->setRoleRaw(role);
            QList<MessagePart> parts;
            for (const nlohmann::json &part : message.value("parts", nlohmann::json::array())) {
                // Reads element i of the part's array, so text("call", 1) is the tool's name. The
                // outcome of a result must be a spelling that fromRawValue knows, because its
                // optional is dereferenced directly.
                auto text = [&](const char *key, int i) { return QString::fromStdString(part.at(key).at(i).get<std::string>()); };
                if (part.contains("call"))
                    parts << MessagePart(ToolCallPart{text("call", 0), text("call", 1), text("call", 2)});
                else if (part.contains("result"))
                    parts << MessagePart(ToolResultPart{text("result", 0), text("result", 1),
                                                        *fromRawValue<ToolResultPart::Outcome>(text("result", 2))});
                else
                    parts << MessagePart(QString::fromStdString(part.at("text").get<std::string>()));
            }
            record->setParts(parts);
            // The plain pointer is taken before the move; moving the unique_ptr hands over
            // ownership and leaves the record where it is.
            list << record.get();
            owned.push_back(std::move(record));
        }
    }
};

// Keeps "no list was found" ("absent") apart from "the newest list is empty" ("[]"), which the
// panel's rules treat differently. Two items read as "[B:in_progress,C:pending]".
QString describe(const std::optional<QList<TodoWriteTool::Item>> &items)
{
    if (!items)
        return QStringLiteral("absent");
    QStringList out;
    for (const auto &item : *items)
        out << item.content + QLatin1Char(':') + TodoWriteTool::rawValue(item.status);
    return QLatin1Char('[') + out.join(QLatin1Char(',')) + QLatin1Char(']');
}

// A failure carries its exit code when one was read, as in "failed(2)", and shows empty brackets
// when none was.
QString stateName(const CodePanelCommand::State &state)
{
    using Kind = CodePanelCommand::State::Kind;
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added.
    switch (state.kind) {
    case Kind::failed:
        return state.exitCode ? QStringLiteral("failed(%1)").arg(*state.exitCode) : QStringLiteral("failed()");
    case Kind::running: return QStringLiteral("running");
    case Kind::waiting: return QStringLiteral("waiting");
    case Kind::succeeded: return QStringLiteral("succeeded");
    case Kind::timedOut: return QStringLiteral("timedOut");
    case Kind::denied: return QStringLiteral("denied");
    case Kind::interrupted: return QStringLiteral("interrupted");
    }
    return {};
}

// "id state [summary] output" per command, "-" for an absent value.
QStringList describe(const QList<CodePanelCommand> &commands)
{
    // The braces keep an empty output, "{}", apart from one that is absent, "{-}". A whole entry
    // reads "c1 failed(2) [-] make {}".
    QStringList out;
    for (const CodePanelCommand &c : commands)
        out << QStringLiteral("%1 %2 [%3] %4 {%5}")
                   .arg(c.id, stateName(c.state), c.summary.value_or(QStringLiteral("-")), c.command,
                        c.output.value_or(QStringLiteral("-")));
    return out;
}

// The tool's arguments are a string inside the message JSON, not a nested object. Dumping them as
// a JSON string adds the quotes and escapes, so even text that is no JSON, such as "ls -la",
// arrives unchanged.
QByteArray shellCall(const char *id, const char *input)
{
    return QByteArray("{\"call\": [\"") + id + "\", \"shell\", " + QByteArray(nlohmann::json(input).dump().c_str()) + "]}";
}

// The output is escaped in the same way, so line feeds survive the trip through JSON. The outcome
// is inserted as it is and must need no escaping.
QByteArray shellResult(const char *id, const char *output, const char *outcome)
{
    return QByteArray("{\"result\": [\"") + id + "\", " + QByteArray(nlohmann::json(output).dump().c_str()) + ", \""
        + outcome + "\"]}";
}

// Arguments for the tests in which the command itself does not matter; it shows up as "make" in
// the expected strings.
const QByteArray kEcho = "{\"command\": \"make\"}";

struct stat statOf(const QString &path)
{
    // Starts out zeroed, so a path that cannot be examined gives zeros and not leftover memory.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Gives the file the access and modification times it had in `earlier`.
void setTimes(const QString &path, const struct stat &earlier)
{
    // Setting these two times itself moves the change time to the present, which is the trace the
    // hash cache tests rely on.
    const timespec times[2] = {earlier.st_atim, earlier.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Whether the file's last change lies past the clock ticks in which a hash is not kept.
bool settled(const QString &path)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const struct stat st = statOf(path);
    // The nanosecond difference may be negative and the seconds make up for it. Changed at 10.95 s
    // and checked at 11.10 s: 1000000000 + (100000000 - 950000000) = 150000000 ns, past the limit
    // of 100 ms below.
    const qint64 ago = (qint64(now.tv_sec) - st.st_ctim.tv_sec) * 1000000000 + (now.tv_nsec - st.st_ctim.tv_nsec);
    return ago > 100 * 1000 * 1000;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which QTest then runs once
// for each row with a fresh set of locals.
class CodePanelLoaderTest : public QObject {
    Q_OBJECT
private slots:
    // One journal entry against the file on disk: kind, line counts, binary and later changes.
    void fileFromEntry_data()
    {
        QTest::addColumn<QByteArray>("before");  // "-": the file was new; "<lost>": snapshot gone
        QTest::addColumn<QByteArray>("now");     // "-": missing; "<dir>", "<fifo>"; else the bytes
        QTest::addColumn<QString>("postHash");   // "none", "same" (of `after`) or "other"
        QTest::addColumn<QByteArray>("after");   // what the agent left, for the hash
        QTest::addColumn<CodePanelFile::Kind>("kind");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("changedLater");
        using K = CodePanelFile::Kind;
        // The last line counts although no line feed ends it, so "a\nb" makes two added lines.
        QTest::newRow("created, still there") << QByteArray("-") << QByteArray("a\nb") << "same" << QByteArray("a\nb") << K::created << 2 << 0 << false << false;
        // The entry has a hash of what the agent left, yet the file is gone, so someone else
        // removed it later. In the next row there is no hash: the agent itself deleted the file,
        // and its absence is no later change.
        QTest::newRow("created, then deleted by someone") << QByteArray("-") << QByteArray("-") << "same" << QByteArray("a") << K::deleted << 0 << 0 << false << true;
        QTest::newRow("deleted by the agent") << QByteArray("x\ny\n") << QByteArray("-") << "none" << QByteArray("") << K::deleted << 0 << 2 << false << false;
        // A final line feed ends the third line and does not open an empty fourth one.
        QTest::newRow("created with a final line feed") << QByteArray("-") << QByteArray("a\nb\nc\n") << "same" << QByteArray("a\nb\nc\n") << K::created << 3 << 0 << false << false;
        // Without a recorded hash there is nothing to compare the disk with, so later edits go
        // unreported even though the line counts include them.
        QTest::newRow("no post hash, any contents") << QByteArray("a") << QByteArray("edited by hand") << "none" << QByteArray("") << K::modified << 1 << 1 << false << false;
        QTest::newRow("modified as left") << QByteArray("a\nb") << QByteArray("a\nc") << "same" << QByteArray("a\nc") << K::modified << 1 << 1 << false << false;
        // The counts compare the snapshot with the disk and not with what the agent left: c and d
        // are added and b is removed, giving 2 and 1. The hash of "a\nc" no longer matches, hence
        // the later change.
        QTest::newRow("modified, changed since") << QByteArray("a\nb") << QByteArray("a\nc\nd") << "same" << QByteArray("a\nc") << K::modified << 2 << 1 << false << true;
        // The entry names a snapshot, so the file was not new and the kind stays modified. The
        // lost text counts as empty, which makes both present lines added and none removed.
        QTest::newRow("snapshot missing") << QByteArray("<lost>") << QByteArray("a\nb") << "same" << QByteArray("a\nb") << K::modified << 2 << 0 << false << false;
        // Something that is not a regular file counts as no file: the one line of the snapshot is
        // removed, and the hash that was left marks a later change.
        QTest::newRow("a folder in its place") << QByteArray("a") << QByteArray("<dir>") << "same" << QByteArray("b") << K::deleted << 0 << 1 << false << true;
        // Opening a FIFO that has no writer normally blocks, so this row also shows that the
        // loader does not hang on one.
        QTest::newRow("a FIFO in its place") << QByteArray("a") << QByteArray("<fifo>") << "same" << QByteArray("b") << K::deleted << 0 << 1 << false << true;
        // Text that cannot be decoded on either side makes the file binary with both counts at
        // zero, while the kind is still worked out. The next row has the bad byte in the snapshot:
        // 0xC3 starts a two-byte sequence that is never finished.
        QTest::newRow("invalid UTF-8 now") << QByteArray("a") << QByteArray("\xff\xfe") << "none" << QByteArray("") << K::modified << 0 << 0 << true << false;
        QTest::newRow("invalid UTF-8 before") << QByteArray("\xc3") << QByteArray("a") << "none" << QByteArray("") << K::modified << 0 << 0 << true << false;
    }
    void fileFromEntry()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, now);
        QFETCH(QString, postHash);
        QFETCH(QByteArray, after);
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        FileChangeStore::Entry entry;
        entry.path = journal.path(QStringLiteral("src/file.txt"));
        // The named blob is never written, which is what a lost snapshot looks like. A new file
        // gets no blob name at all.
        if (before == "<lost>")
            entry.blob = QStringLiteral("GONE.orig");
        else if (before != "-")
            entry.blob = JournalFixture::writeBlob(reply, before);
        if (postHash == u"same")
            entry.postHash = FileChangeStore::sha256Hex(after);
        else if (postHash == u"other")
            entry.postHash = QString(64, QLatin1Char('0'));
        // The folder is made at the file's own path, whereas mkfifo creates no parents and needs
        // src first. For "-" nothing is written.
        if (now == "<dir>")
            QVERIFY(QDir().mkpath(entry.path));
        else if (now == "<fifo>")
            QVERIFY(QDir().mkpath(journal.path(QStringLiteral("src"))) && ::mkfifo(QFile::encodeName(entry.path), 0600) == 0);
        else if (now != "-")
            JournalFixture::writeFile(entry.path, now);

        const CodePanelFile file = CodePanelLoader::file(entry, reply, journal.project.path());
        QCOMPARE(file.path, entry.path);
        QCOMPARE(file.relativePath, QStringLiteral("src/file.txt"));
        // QTEST compares with the named column of the current row, so those expectations need no
        // QFETCH.
        QTEST(file.kind, "kind");
        QTEST(file.added, "added");
        QTEST(file.removed, "removed");
        QTEST(file.isBinary, "binary");
        QTEST(file.changedLater, "changedLater");
    }

    // Either side one byte over the bound shows as binary with no counts; kind and changedLater
    // are still worked out (the hash of the large file is streamed).
    void sizeBound_data()
    {
        QTest::addColumn<qint64>("beforeSize");
        QTest::addColumn<qint64>("nowSize");
        QTest::addColumn<bool>("binary");
        // The bound itself is still allowed. Each side is a single long line without a line feed,
        // so the comparison gives one line added and one removed.
        QTest::newRow("both at the bound") << kMaxComparedTextBytes << kMaxComparedTextBytes << false;
        QTest::newRow("current one over") << qint64(10) << kMaxComparedTextBytes + 1 << true;
        QTest::newRow("snapshot one over") << kMaxComparedTextBytes + 1 << qint64(10) << true;
    }
    void sizeBound()
    {
        QFETCH(qint64, beforeSize);
        QFETCH(qint64, nowSize);
        QFETCH(bool, binary);
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        const QByteArray nowBytes(nowSize, 'n');
        // The two sides are filled with different letters, so they differ even where their sizes
        // are equal.
        FileChangeStore::Entry entry = journal.change(reply, QStringLiteral("big.txt"), QByteArray(beforeSize, 'b'), nowBytes);
        const CodePanelFile file = CodePanelLoader::file(entry, reply, std::nullopt);
        QCOMPARE(file.isBinary, binary);
        QCOMPARE(file.kind, CodePanelFile::Kind::modified);
        // Although a large file is not compared as text, its hash still has to match what the
        // agent left.
        QCOMPARE(file.changedLater, false);
        QCOMPARE(file.added, binary ? 0 : 1);
        QCOMPARE(file.removed, binary ? 0 : 1);
        // A byte changed at the end of the large file is noticed all the same.
        JournalFixture::writeFile(entry.path, nowBytes.left(nowBytes.size() - 1) + 'x');
        // The size is the same and just the last byte differs, so neither a check of the size nor
        // a hash of the file's beginning would notice it.
        QVERIFY(CodePanelLoader::file(entry, reply, std::nullopt).changedLater);
    }

    void decodedTextsRules_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("beforeAbsent");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("decodes");
        // A side that does not exist decodes to an empty text, so a new file can be compared like
        // any other.
        QTest::newRow("absent counts as empty") << QByteArray() << true << QByteArray("é") << true;
        QTest::newRow("both texts") << QByteArray("a") << false << QByteArray("b") << true;
        // 0xC3 announces a continuation byte and 0x28 is not one. One bad side is enough to get no
        // texts at all.
        QTest::newRow("invalid UTF-8") << QByteArray("a") << false << QByteArray("\xc3\x28") << false;
        QTest::newRow("over the bound") << QByteArray(kMaxComparedTextBytes + 1, 'a') << false << QByteArray("b") << false;
    }
    void decodedTextsRules()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, beforeAbsent);
        QFETCH(QByteArray, after);
        QFETCH(bool, decodes);
        // The result is both texts or nothing, so a caller cannot end up with one decoded side.
        const auto texts = decodedTexts(beforeAbsent ? std::nullopt : std::optional(before), after);
        QCOMPARE(texts.has_value(), decodes);
        if (decodes) {
            QCOMPARE(texts->first, QString::fromUtf8(before));
            QCOMPARE(texts->second, QString::fromUtf8(after));
        }
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("workspace"); // "<none>" for no folder
        QTest::addColumn<QString>("relative");
        QTest::newRow("inside") << "/p/proj/src/a.c" << "/p/proj" << "src/a.c";
        QTest::newRow("folder with slash") << "/p/proj/src/a.c" << "/p/proj/" << "src/a.c";
        // "/p/project2" starts with the characters of "/p/proj" but lies outside it, so the match
        // must end at a folder boundary.
        QTest::newRow("sibling with the same start") << "/p/project2/a.c" << "/p/proj" << "/p/project2/a.c";
        // Stripping the folder from itself would leave an empty name, so the full path is kept.
        QTest::newRow("the folder itself") << "/p/proj" << "/p/proj" << "/p/proj";
        QTest::newRow("no folder") << "/p/proj/a.c" << "<none>" << "/p/proj/a.c";
        // If an empty folder were completed with a slash it would act as the root and shorten
        // "/a.c" to "a.c", which is right just for the last row.
        QTest::newRow("empty folder is none") << "/a.c" << "" << "/a.c";
        QTest::newRow("root folder") << "/a.c" << "/" << "a.c";
    }
    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, workspace);
        // A string column has no way to hold an absent value, and the empty string is a case of
        // its own, so a marker stands for no folder.
        const auto folder = workspace == u"<none>" ? std::nullopt : std::optional(workspace);
        QTEST(CodePanelLoader::relativePath(path, folder), "relative");
    }

    // A reply yields a turn only when its index is a readable JSON array holding entries.
    void turnsFromJournals_data()
    {
        QTest::addColumn<QString>("index"); // "<none>", "<folder only>", "<dir>", or the bytes
        QTest::addColumn<int>("turns");
        // The first eight rows each lack a usable entry in a different way, and the reply then
        // yields no turn instead of an error or an empty turn.
        QTest::newRow("no journal") << "<none>" << 0;
        QTest::newRow("folder without index") << "<folder only>" << 0;
        QTest::newRow("index is a folder") << "<dir>" << 0;
        QTest::newRow("corrupt") << "[{\"path\": " << 0;
        QTest::newRow("not an array") << "{\"path\": \"/a\"}" << 0;
        // The array itself is readable, but its elements are not objects and give no entries, so
        // it ends up like the empty array.
        QTest::newRow("array of non-objects") << "[1, 2]" << 0;
        QTest::newRow("entry without a path") << "[{\"blob\": \"x\"}]" << 0;
        QTest::newRow("empty array") << "[]" << 0;
        QTest::newRow("one entry") << "[{\"path\": \"/nonexistent/a.txt\"}]" << 1;
    }
    void turnsFromJournals()
    {
        QFETCH(QString, index);
        const QUuid reply = QUuid::createUuid();
        // The index path is made into a folder in the second branch, so the name exists but cannot
        // be read as a file.
        if (index == u"<folder only>")
            QVERIFY(QDir().mkpath(JournalFixture::folder(reply)));
        else if (index == u"<dir>")
            QVERIFY(QDir().mkpath(JournalFixture::folder(reply) + QStringLiteral("/index.json")));
        else if (index != u"<none>")
            JournalFixture::writeIndexBytes(reply, index.toUtf8());
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        const auto turns = CodePanelLoader::turns({{reply, QStringLiteral("Fix it"), date}}, std::nullopt);
        QTEST(int(turns.size()), "turns");
        if (!turns.isEmpty()) {
            QCOMPARE(turns.first().id, reply);
            QCOMPARE(turns.first().prompt, QStringLiteral("Fix it"));
            QCOMPARE(turns.first().date, date);
            // The entry has neither snapshot nor hash and its file does not exist. The missing
            // file makes it deleted, and with no hash there is no later change to report.
            QCOMPARE(turns.first().files.first().kind, CodePanelFile::Kind::deleted);
            QCOMPARE(turns.first().files.first().changedLater, false);
        }
    }

    // Request order and journal order are kept; the same file may show in several turns.
    void turnsKeepOrder()
    {
        JournalFixture journal;
        const QUuid first = QUuid::createUuid();
        // This reply gets no journal, yet it is requested between the other two. It must drop out
        // without shifting or ending the rest.
        const QUuid empty = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        // b.txt is listed before a.txt, so sorting by name would be caught below.
        JournalFixture::writeIndex(first, {journal.change(first, QStringLiteral("b.txt"), std::nullopt, QByteArray("1")),
                                           journal.change(first, QStringLiteral("a.txt"), std::nullopt, QByteArray("1"))});
        // Has to come after the first reply's changes: it leaves "2" in b.txt, so the hash the
        // first reply recorded for "1" stops matching.
        JournalFixture::writeIndex(second, {journal.change(second, QStringLiteral("b.txt"), QByteArray("1"), QByteArray("2"))});
        const auto turns = CodePanelLoader::turns({{first, QStringLiteral("one"), {}}, {empty, QStringLiteral("none"), {}},
                                                   {second, QStringLiteral("two"), {}}},
                                                  journal.project.path());
        QCOMPARE(turns.size(), 2);
        QCOMPARE(turns.at(0).id, first);
        QCOMPARE(turns.at(0).files.at(0).relativePath, QStringLiteral("b.txt"));
        QCOMPARE(turns.at(0).files.at(1).relativePath, QStringLiteral("a.txt"));
        // The first reply's b.txt was changed later by the second reply.
        QCOMPARE(turns.at(0).files.at(0).changedLater, true);
        QCOMPARE(turns.at(1).id, second);
        QCOMPARE(turns.at(1).files.at(0).kind, CodePanelFile::Kind::modified);
        QCOMPARE(turns.at(1).files.at(0).changedLater, false);
    }

    // A reload does not hash a file again while its identity, size and times are as when it was
    // hashed. A rewrite in place that keeps the size and sets the modification time back still
    // changes the change time, which no one can set back: the file is hashed afresh.
    void unchangedFileKeepsItsHash()
    {
        // The cache outlives a single test, so entries from earlier loads could otherwise make the
        // lookup below succeed or return an old hash.
        FileHashCache::clear();
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        JournalFixture::writeIndex(reply, {journal.change(reply, QStringLiteral("a.txt"), QByteArray("old\n"), QByteArray("aaaa\n"))});
        const QList<CodePanelLoader::Request> requests{{reply, QStringLiteral("edit"), {}}};
        const QString file = journal.path(QStringLiteral("a.txt"));
        // A hash taken within 100 ms of the file's last change is not kept, so loading at once
        // would leave nothing for the lookup below to find.
        QTRY_VERIFY(settled(file));
        QCOMPARE(CodePanelLoader::turns(requests, journal.project.path()).at(0).files.at(0).changedLater, false);
        // The load above must have stored the hash under the file's present stat values. Without
        // this check the rest could pass with no caching at all.
        QVERIFY(FileHashCache::lookup(file, statOf(file)));

        // Taken before the rewrite, because these are the times to be put back. The new text has
        // five bytes like the old one, so size and modification time both match again and the
        // change time is what gives it away.
        const struct stat before = statOf(file);
        JournalFixture::writeFile(file, "bbbb\n");
        setTimes(file, before);
        // Makes sure the time really was restored to the nanosecond; otherwise the next check
        // could pass simply because the modification time differs.
        QCOMPARE(statOf(file).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(CodePanelLoader::turns(requests, journal.project.path()).at(0).files.at(0).changedLater, true);

        // Six bytes now, and the times are left alone: the ordinary edit, which must be noticed as
        // well.
        JournalFixture::writeFile(file, "bbbbb\n");
        QCOMPARE(CodePanelLoader::turns(requests, journal.project.path()).at(0).files.at(0).changedLater, true);
    }

    // The agent's bytes put back after an edit, under the edit's time, read as unchanged again.
    void agentBytesPutBackReadAsUnchanged()
    {
        FileHashCache::clear();
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        JournalFixture::writeIndex(reply, {journal.change(reply, QStringLiteral("a.txt"), QByteArray("old\n"), QByteArray("aaaa\n"))});
        const QList<CodePanelLoader::Request> requests{{reply, QStringLiteral("edit"), {}}};
        const QString file = journal.path(QStringLiteral("a.txt"));
        JournalFixture::writeFile(file, "bbbb\n");
        QTRY_VERIFY(settled(file));
        // This load hashes the edited text and caches it, which sets up the stale entry that the
        // last check must not use.
        QCOMPARE(CodePanelLoader::turns(requests, journal.project.path()).at(0).files.at(0).changedLater, true);
        QVERIFY(FileHashCache::lookup(file, statOf(file)));

        const struct stat edited = statOf(file);
        // Same size and the edit's own modification time, but the agent's text. If the cached hash
        // of "bbbb\n" were reused, the file would still read as changed.
        JournalFixture::writeFile(file, "aaaa\n");
        setTimes(file, edited);
        QCOMPARE(CodePanelLoader::turns(requests, journal.project.path()).at(0).files.at(0).changedLater, false);
    }

    // A load that was superseded stops reading: nothing more of it is read or returned.
    void cancelledLoadStopsReading()
    {
        JournalFixture journal;
        const QUuid reply = QUuid::createUuid();
        JournalFixture::writeIndex(reply, {journal.change(reply, QStringLiteral("a.txt"), std::nullopt, QByteArray("1"))});
        CancelToken token;
        // The same request gives one turn while the token is live, so the empty result further
        // down can only come from the cancellation.
        QCOMPARE(CodePanelLoader::turns({{reply, QStringLiteral("edit"), {}}}, journal.project.path(), token).size(), 1);
        token.cancel();
        QVERIFY(CodePanelLoader::turns({{reply, QStringLiteral("edit"), {}}}, journal.project.path(), token).isEmpty());
        // The file exists and is well below the 100 byte limit, yet a cancelled read reports it as
        // not present. Callers must therefore not take that answer for a deletion.
        QVERIFY(!readBoundedFile(journal.path(QStringLiteral("a.txt")), 100, true, &token).present);
    }

    // The newest usable to-do list; calls in user messages never count.
    void todoChoice_data()
    {
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QString>("expected");
        // The tool's input is JSON inside a JSON string inside a C++ literal, hence the triple
        // backslashes: one level is removed by the compiler and one by the outer parse.
        const QByteArray a = "{\"call\": [\"t1\", \"todowrite\", \"{\\\"todos\\\": [{\\\"content\\\": \\\"A\\\", \\\"status\\\": \\\"completed\\\"}]}\"]}";
        // The second item has no status and is expected to read as pending.
        const QByteArray b = "{\"call\": [\"t2\", \"todowrite\", \"{\\\"todos\\\": [{\\\"content\\\": \\\"B\\\", \\\"status\\\": \\\"in_progress\\\"}, {\\\"content\\\": \\\"C\\\"}]}\"]}";
        const QByteArray emptied = "{\"call\": [\"t3\", \"todowrite\", \"{\\\"todos\\\": []}\"]}";
        const QByteArray malformed = "{\"call\": [\"t4\", \"todowrite\", \"not json\"]}";
        const QByteArray notObjects = "{\"call\": [\"t5\", \"todowrite\", \"{\\\"todos\\\": [1, 2]}\"]}";
        const QByteArray otherTool = "{\"call\": [\"t6\", \"todo\", \"{\\\"todos\\\": [{\\\"content\\\": \\\"X\\\"}]}\"]}";
        // Builds one message from a role and its parts, in the form that Messages parses.
        auto reply = [](const QByteArray &role, std::initializer_list<QByteArray> parts) {
            QByteArrayList list(parts);
            return "{\"role\": \"" + role + "\", \"parts\": [" + list.join(',') + "]}";
        };
        QTest::newRow("none") << "[" + reply("assistant", {}) + "]" << "absent";
        QTest::newRow("one list") << "[" + reply("assistant", {a}) + "]" << "[A:completed]";
        // An empty list is a usable one: the agent cleared it, so the older items must not come
        // back.
        QTest::newRow("newer emptied list wins") << "[" + reply("assistant", {a}) + "," + reply("assistant", {emptied}) + "]" << "[]";
        QTest::newRow("malformed newer passed over") << "[" + reply("assistant", {a}) + "," + reply("assistant", {malformed}) + "]" << "[A:completed]";
        // Passing over an unusable call also works inside one reply, where the search falls back
        // to the call before it.
        QTest::newRow("not objects passed over") << "[" + reply("assistant", {a, notObjects}) + "]" << "[A:completed]";
        QTest::newRow("later call of a reply wins") << "[" + reply("assistant", {a, b}) + "]" << "[B:in_progress,C:pending]";
        QTest::newRow("user message ignored") << "[" + reply("assistant", {a}) + "," + reply("user", {b}) + "]" << "[A:completed]";
        QTest::newRow("system message ignored") << "[" + reply("system", {b}) + "]" << "absent";
        // A raw role that is not known is treated as the assistant's, so its calls count, unlike
        // those of the user and system rows above.
        QTest::newRow("odd role reads as assistant") << "[" + reply("tool", {b}) + "]" << "[B:in_progress,C:pending]";
        QTest::newRow("name compared exactly") << "[" + reply("assistant", {otherTool}) + "]" << "absent";
    }
    void todoChoice()
    {
        QFETCH(QByteArray, messages);
        // Must stay alive while the loader runs, because the list it passes on holds plain
        // pointers into it.
        Messages conversation(messages);
        QTEST(describe(CodePanelLoader::todos(conversation.list)), "expected");
    }

    // State and output from the shell tool's result text, and from the reply's progress.
    void commandStates_data()
    {
        QTest::addColumn<QByteArray>("parts");
        QTest::addColumn<QString>("expected");
        // Each row has one call, c1, followed by its result if there is one. An empty result text
        // stands for a call that was never answered.
        auto row = [](const char *name, const QByteArray &result, const char *expected) {
            QTest::newRow(name) << (shellCall("c1", kEcho) + (result.isEmpty() ? "" : "," + result)) << QString(expected);
        };
        // A first line that states the exit code is taken off and decides the state; the remaining
        // lines are the output.
        row("exit 0", shellResult("c1", "Exit code 0\nok\nmore", "success"), "c1 succeeded [-] make {ok\nmore}");
        // Nothing follows the first line, so the output is empty but present, unlike that of a
        // call without any result.
        row("exit 2, nothing after", shellResult("c1", "Exit code 2\n", "error"), "c1 failed(2) [-] make {}");
        row("exit -1", shellResult("c1", "Exit code -1\nkilled", "error"), "c1 failed(-1) [-] make {killed}");
        // The time-out line decides the state whichever outcome was recorded, as this row and the
        // next one show.
        row("timed out, success", shellResult("c1", "Timed out after 30 s\npartial", "success"), "c1 timedOut [-] make {partial}");
        row("timed out, error", shellResult("c1", "Timed out after 30 s\npartial", "error"), "c1 timedOut [-] make {partial}");
        row("one line, success", shellResult("c1", "done", "success"), "c1 succeeded [-] make {done}");
        // An error whose first line gives no exit code fails without one, and the whole text is
        // kept as output.
        row("one line, error", shellResult("c1", "boom", "error"), "c1 failed() [-] make {boom}");
        // For a denied call the first line is dropped whatever it says, and only what follows
        // counts as output.
        row("denied", shellResult("c1", "The user denied this tool call.", "denied"), "c1 denied [-] make {}");
        row("denied with more", shellResult("c1", "Denied\nbecause", "denied"), "c1 denied [-] make {because}");
        // The interrupted outcome wins over the exit code 0, though the exit line is still removed
        // from the output.
        row("interrupted", shellResult("c1", "Exit code 0\nhalf", "interrupted"), "c1 interrupted [-] make {half}");
        row("looks like a number: hex", shellResult("c1", "0x10\nrest", "success"), "c1 succeeded [-] make {0x10\nrest}");
        // The two spaces keep the number from being read, so the line stays in the output and the
        // state falls back on the outcome. The next three rows fail to parse because of a lone
        // sign, a value too big for 64 bits and a digit outside ASCII.
        row("looks like a number: spaced", shellResult("c1", "Exit code  3\nrest", "error"), "c1 failed() [-] make {Exit code  3\nrest}");
        row("looks like a number: sign only", shellResult("c1", "Exit code -\nrest", "error"), "c1 failed() [-] make {Exit code -\nrest}");
        row("looks like a number: too big", shellResult("c1", "Exit code 99999999999999999999\nr", "error"), "c1 failed() [-] make {Exit code 99999999999999999999\nr}");
        row("looks like a number: other digits", shellResult("c1", "Exit code \u0663\nr", "error"), "c1 failed() [-] make {Exit code \u0663\nr}");
        // A leading plus is accepted, so "+4" becomes 4.
        row("plus sign", shellResult("c1", "Exit code +4\nr", "error"), "c1 failed(4) [-] make {r}");
        // The words before the number are not required. A code of 0 also overrides the error
        // outcome, so the command succeeded.
        row("bare number", shellResult("c1", "0\nr", "error"), "c1 succeeded [-] make {r}");
        row("no result, older reply", QByteArray(), "c1 interrupted [-] make {-}");
        QTest::newRow("summary") << shellCall("c1", "{\"command\": \"ls\", \"description\": \"List files\"}") << "c1 interrupted [List files] ls {-}";
        // An empty description counts as absent, just like the number in the next row.
        QTest::newRow("empty summary") << shellCall("c1", "{\"command\": \"ls\", \"description\": \"\"}") << "c1 interrupted [-] ls {-}";
        QTest::newRow("summary not a string") << shellCall("c1", "{\"command\": \"ls\", \"description\": 5}") << "c1 interrupted [-] ls {-}";
        // A call whose arguments give no command string produces no command at all, so the
        // expected text is empty. The same goes for the two rows below.
        QTest::newRow("command a number") << shellCall("c1", "{\"command\": 5}") << "";
        QTest::newRow("command missing") << shellCall("c1", "{\"cmd\": \"ls\"}") << "";
        QTest::newRow("arguments not JSON") << shellCall("c1", "ls -la") << "";
        // Both results answer the same call, so one command comes out, with state and output taken
        // from the later result.
        QTest::newRow("later result replaces earlier") << shellCall("c1", kEcho) + "," + shellResult("c1", "Exit code 1\nx", "error") + ","
                + shellResult("c1", "Exit code 0\ny", "success") << "c1 succeeded [-] make {y}";
    }
    void commandStates()
    {
        QFETCH(QByteArray, parts);
        QFETCH(QString, expected);
        Messages conversation("[{\"role\": \"assistant\", \"parts\": [" + parts + "]}]");
        const QStringList got = describe(CodePanelLoader::commands(conversation.list, 40, std::nullopt, std::nullopt));
        // An empty expectation means an empty list, not a list holding one empty entry.
        QCOMPARE(got, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // A call without a result waits while it is the pending request's call, runs inside the
    // reply being written and was interrupted anywhere else.
    void commandsWithoutResult_data()
    {
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("state");
        // Being the pending call is decided before the reply's own state, so it waits even though
        // its reply is still being written.
        QTest::newRow("pending, also while generating") << true << "c1" << "waiting";
        QTest::newRow("pending in an older reply") << false << "c1" << "waiting";
        // The pending id belongs to no call here, so the reply being generated decides and the
        // command is running.
        QTest::newRow("generating") << true << "other" << "running";
        QTest::newRow("older reply") << false << "" << "interrupted";
    }
    void commandsWithoutResult()
    {
        QFETCH(bool, generating);
        QFETCH(QString, pending);
        const QUuid reply = QUuid::createUuid();
        // The message has to carry this very id, because the loader recognises the reply being
        // written by comparing ids.
        Messages conversation("[{\"role\": \"assistant\", \"id\": \"" + reply.toString(QUuid::WithoutBraces).toUtf8()
                              + "\", \"parts\": [" + shellCall("c1", kEcho) + "]}]");
        const auto commands = CodePanelLoader::commands(conversation.list, 40,
                                                        generating ? std::optional(reply) : std::nullopt,
                                                        pending.isEmpty() ? std::nullopt : std::optional(pending));
        QCOMPARE(commands.size(), 1);
        QTEST(stateName(commands.first().state), "state");
        // No output is different from an empty one: nothing has been reported yet.
        QVERIFY(!commands.first().output);
    }

    // Newest first across and within replies; user messages and replies without parts skipped;
    // the limit keeps the newest and still gives one for a limit below one.
    void commandOrderAndLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // The calls run from c0 to c49 and come out newest first, so the fortieth is c49 less 39,
        // which is c10.
        QTest::newRow("forty of fifty") << 40 << 40 << "c49" << "c10";
        QTest::newRow("all") << 100 << 50 << "c49" << "c0";
        // A limit of zero is raised to one, so the newest command is still there.
        QTest::newRow("zero gives one") << 0 << 1 << "c49" << "c49";
    }
    void commandOrderAndLimit()
    {
        QFETCH(int, limit);
        QByteArrayList replies;
        for (int r = 0; r < 5; ++r) {
            QByteArrayList parts;
            // Ids grow across the replies: reply 2, call 3 is c23. A higher number therefore means
            // a newer call.
            for (int c = 0; c < 10; ++c)
                parts << shellCall(QByteArray("c" + QByteArray::number(r * 10 + c)).constData(), kEcho);
            replies << "{\"role\": \"assistant\", \"parts\": [" + parts.join(',') + "]}";
            // This follows each reply, so a loader that counted user messages would put "u" first
            // and fail the comparison. The next message has no parts key at all and must be passed
            // over without ending the search.
            replies << "{\"role\": \"user\", \"parts\": [" + shellCall("u", kEcho) + "]}";
            replies << "{\"role\": \"assistant\"}";
        }
        Messages conversation("[" + replies.join(',') + "]");
        const auto commands = CodePanelLoader::commands(conversation.list, limit, std::nullopt, std::nullopt);
        QTEST(int(commands.size()), "count");
        QTEST(commands.first().id, "first");
        QTEST(commands.last().id, "last");
    }
};

// The moc include after this supplies the meta-object code that QTest uses to find the slots of a
// class defined in a source file.
HALVERN_TEST(CodePanelLoaderTest)
#include "CodePanelLoaderTest.moc"
