// What the saves of a streaming reply cost, and what they keep, in a store on disk.

#include "RunnerFixture.h"
#include "TestRegistry.h"

#include "model/search/MessageSearch.h"
#include "model/search/SearchGrams.h"
#include "model/search/SqlSearchFunctions.h"
#include "model/search/TextFolding.h"
#include "model/store/StoreConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <optional>
#include <string>

using namespace halvern;
using namespace halvern::test;

namespace {

// Bytes this process has handed to write() and pwrite() so far, on any thread.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Pages the context's own connection has written to the store so far.
qint64 mainConnectionPages(ModelContext &context)
{
    int current = 0;
    int highest = 0;
    sqlite3_db_status(context.connection()->database().handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
    return current;
}

// Waits until the pieces handed over so far are written.
void settle(ModelContext &context)
{
    if (StreamedTextWriter *writer = context.connection()->streamedText())
        writer->flush();
}

QString sentence(int index)
{
    return QStringLiteral("Sentence %1 of the reply tells a little more. ").arg(index);
}

// A reply that streams `initial` characters and then grows by a sentence per update, each
// update a second after the one before: every update is a save.
RunnerStep growingReply(int initial, int updates)
{
    RunnerStep step;
    step.partials.append({MessagePart(QStringLiteral("Hi"))});
    QString text;
    while (text.size() < initial)
        text += sentence(int(text.size()));
    step.partials.append({MessagePart(text)});
    for (int i = 0; i < updates; ++i) {
        text += sentence(i);
        step.partials.append({MessagePart(text)});
    }
    step.parts = {MessagePart(text + QStringLiteral("The end."))};
    return step;
}

// The last update's text with `tail` added; returns the new text.
QString endWith(RunnerStep &step, const QString &tail)
{
    const QString text = *step.partials.last().first().text() + tail;
    step.partials.last() = {MessagePart(text)};
    return text;
}

// Counts the bytes of text one connection's search indexes are given (what its triggers fold),
// folding as the store's own functions do.
class IndexedBytes {
public:
    explicit IndexedBytes(sqlite3 *db)
    {
        sqlite3_create_function_v2(db, foldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, &fold, nullptr,
                                   nullptr, nullptr);
        sqlite3_create_function_v2(db, gramsFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, &grams, nullptr,
                                   nullptr, nullptr);
    }

    qint64 bytes = 0;

private:
    static std::optional<std::string> folded(sqlite3_context *context, sqlite3_value *value)
    {
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return std::nullopt;
        }
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        const int length = sqlite3_value_bytes(value);
        auto *self = static_cast<IndexedBytes *>(sqlite3_user_data(context));
        self->bytes += length;
        return foldUtf8(std::string_view(text ? text : "", size_t(length)));
    }
    static void fold(sqlite3_context *context, int, sqlite3_value **args)
    {
        if (const auto text = folded(context, args[0]))
            sqlite3_result_text64(context, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    static void grams(sqlite3_context *context, int, sqlite3_value **args)
    {
        if (const auto text = folded(context, args[0])) {
            const std::string tokens = gramTokens(*text);
            sqlite3_result_text64(context, tokens.data(), tokens.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
};

struct SaveCost {
    qint64 bytesPerSave = 0;
    qint64 mainPagesPerSave = 0;
};

} // namespace

class AgentRunnerStreamingSaveTest : public QObject {
    Q_OBJECT

private:
    // What a save made while the reply streams costs, from the third update on (the first is
    // a whole save of a short text, the second writes the long text once).
    static SaveCost periodicSaveCost(int initial)
    {
        QTemporaryDir dir;
        RunnerChat chat(dir.filePath(QStringLiteral("store.sqlite")));
        ManualTime time(1'000'000);
        chat.runOn(time, 1000);
        constexpr int measured = 10;
        chat.model->steps = {growingReply(initial, measured)};
        qint64 bytesFrom = 0;
        qint64 pagesFrom = 0;
        SaveCost cost;
        ModelContext &context = *chat.context;
        chat.model->afterPartial = [&](int, int partial) {
            settle(context);
            if (partial == 1) {
                bytesFrom = bytesWritten();
                pagesFrom = mainConnectionPages(context);
            } else if (partial == 1 + measured) {
                cost.bytesPerSave = (bytesWritten() - bytesFrom) / measured;
                cost.mainPagesPerSave = (mainConnectionPages(context) - pagesFrom) / measured;
            }
        };
        const std::exception_ptr failure = chat.runTurn({});
        if (failure)
            qWarning("the turn failed");
        return cost;
    }

private slots:
    void init()
    {
        if (bytesWritten() < 0)
            QSKIP("no /proc/self/io here");
    }

    // A save while a reply of 200 KB streams writes as much as one while a reply of 2 KB does:
    // the characters new since the last save, and nothing through the main thread's connection.
    void periodicSaveCostDoesNotGrowWithTheReply()
    {
        const SaveCost small = periodicSaveCost(2 * 1024);
        const SaveCost large = periodicSaveCost(200 * 1024);
        QVERIFY2(large.bytesPerSave <= 2 * small.bytesPerSave + 8192,
                 qPrintable(QStringLiteral("%1 bytes per save for 200 KB, %2 for 2 KB").arg(large.bytesPerSave).arg(small.bytesPerSave)));
        QCOMPARE(large.mainPagesPerSave, 0);
        QCOMPARE(small.mainPagesPerSave, 0);
    }

    // A run that ends without its last save (killed mid-stream) leaves the text of its last
    // save: the next opening shows it, and searches find its newest words.
    void killedMidStreamKeepsWhatWasSaved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        const QString crashed = dir.filePath(QStringLiteral("crashed.sqlite"));
        QUuid responseID;
        QUuid conversationID;
        QString lastSaved;
        {
            RunnerChat chat(path);
            responseID = chat.response->id();
            conversationID = chat.conversation->id();
            ManualTime time(1'000'000);
            chat.runOn(time, 1000);
            RunnerStep step = growingReply(20 * 1024, 4);
            lastSaved = endWith(step, QStringLiteral("zebracrossing Qx"));
            step.hang = true;
            chat.model->steps = {step};
            CancelToken token;
            ModelContext &context = *chat.context;
            chat.model->afterPartial = [&](int, int partial) {
                if (partial != int(step.partials.size()) - 1)
                    return;
                // What a kill leaves on disk: the file and its log as they are now.
                settle(context);
                QVERIFY(QFile::copy(path, crashed));
                QVERIFY(QFile::copy(path + QStringLiteral("-wal"), crashed + QStringLiteral("-wal")));
                QTimer::singleShot(0, [token] { token.cancel(); });
            };
            QVERIFY(chat.runTurn({}, token));
        }
        const std::shared_ptr<ModelContainer> reopened = ModelContainer::open(crashed, storeSchema());
        ModelContext &context = *reopened->mainContext();
        MessageRecord *response = context.find<MessageRecord>(responseID);
        QVERIFY(response);
        QCOMPARE(response->content(), lastSaved);
        QVERIFY(searchConversations(QStringLiteral("zebracrossing"), context).contains(conversationID));
        QVERIFY(searchConversations(QStringLiteral("qx"), context).contains(conversationID));
        // The opening completed the row from the pieces the run left.
        QCOMPARE(reopened->mainContext()->connection()->foldedAtOpening(), std::vector<QUuid>{responseID});
    }

    // Five updates in half a second, then the stream pauses: the text shown is on disk (as a
    // kill would leave it) within a second of being shown, though no update comes after it.
    void shownTextIsSavedInAPause()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        const QString killed = dir.filePath(QStringLiteral("killed.sqlite"));
        RunnerChat chat(path);
        ManualTime time(1'000'000);
        chat.runOn(time, 120);
        RunnerStep step;
        QString text;
        for (int i = 0; i < 5; ++i) {
            text += sentence(i);
            step.partials.append({MessagePart(text)});
        }
        step.hang = true;
        chat.model->steps = {step};
        CancelToken token;
        ModelContext &context = *chat.context;
        const QUuid responseID = chat.response->id();
        QElapsedTimer sinceShown;
        qint64 savedAfterMs = -1;
        QTimer look;
        look.setInterval(50);
        QObject::connect(&look, &QTimer::timeout, [&] {
            settle(context);
            for (const QString suffix : {QString(), QStringLiteral("-wal")}) {
                QFile::remove(killed + suffix);
                QFile::copy(path + suffix, killed + suffix);
            }
            QFile::remove(killed + QStringLiteral("-shm"));
            {
                const std::shared_ptr<ModelContainer> copy = ModelContainer::open(killed, storeSchema());
                MessageRecord *response = copy->mainContext()->find<MessageRecord>(responseID);
                if (response && response->content() == text.trimmed())
                    savedAfterMs = sinceShown.elapsed();

            }
            if (savedAfterMs >= 0 || sinceShown.elapsed() > 5000) {
                look.stop();
                token.cancel();
            }
        });
        chat.model->afterPartial = [&](int, int partial) {
            if (partial == int(step.partials.size()) - 1) {
                sinceShown.start();
                look.start();
            }
        };
        QVERIFY(chat.runTurn({}, token));
        QVERIFY2(savedAfterMs >= 0, "the shown text was not saved during the pause");
        QVERIFY2(savedAfterMs < 1500, qPrintable(QStringLiteral("saved after %1 ms").arg(savedAfterMs)));
    }

    // The end of a streamed reply is written into its row, and indexed for searches, by the
    // store's writer: the main thread's connection folds none of its text, however long it is.
    void replyEndIsIndexedOffTheMainConnection_data()
    {
        QTest::addColumn<int>("kilobytes");
        QTest::newRow("2 KB") << 2;
        QTest::newRow("200 KB") << 200;
    }
    void replyEndIsIndexedOffTheMainConnection()
    {
        QFETCH(int, kilobytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        QUuid conversationID;
        QUuid responseID;
        QString finished;
        {
            RunnerChat chat(path);
            conversationID = chat.conversation->id();
            responseID = chat.response->id();
            ManualTime time(1'000'000);
            chat.runOn(time, 1000);
            RunnerStep step = growingReply(kilobytes * 1024, 3);
            finished = *step.parts.first().text() + QStringLiteral(" Okapi.");
            step.parts = {MessagePart(finished)};
            chat.model->steps = {step};
            IndexedBytes mainConnection(chat.context->connection()->database().handle());
            qint64 beforeEnd = -1;
            chat.model->afterPartial = [&](int, int partial) {
                if (partial == int(step.partials.size()) - 1) {
                    settle(*chat.context);
                    beforeEnd = mainConnection.bytes;
                }
            };
            QVERIFY(!chat.runTurn({}));
            // The first update was saved whole, through the main connection: the count is live.
            QVERIFY(beforeEnd > 0);
            QCOMPARE(mainConnection.bytes - beforeEnd, 0);
            QCOMPARE(chat.response->content(), finished);
            QVERIFY(!chat.context->hasChanges());
            // Found by a word only the finished reply has, through both indexes.
            QVERIFY(searchConversations(QStringLiteral("okapi"), *chat.context).contains(conversationID));
            QVERIFY(searchConversations(QStringLiteral("ok"), *chat.context).contains(conversationID));
            settle(*chat.context);
        }
        sqlite::Database db(path);
        auto pieces = db.prepare(QStringLiteral("SELECT count(*) FROM \"MessageRecord_content_pieces\""));
        QVERIFY(pieces->step());
        QCOMPARE(pieces->int64(0), 0);
        const std::shared_ptr<ModelContainer> reopened = ModelContainer::open(path, storeSchema());
        QVERIFY(reopened->mainContext()->connection()->foldedAtOpening().empty());
        QCOMPARE(reopened->mainContext()->find<MessageRecord>(responseID)->content(), finished);
    }

    // Searches of the running app see the streamed text while it streams, and the finished
    // reply is one row again.
    void searchSeesTheStreamingTextAndTheEndLeavesOneRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        QUuid conversationID;
        QUuid responseID;
        {
            RunnerChat chat(path);
            conversationID = chat.conversation->id();
            responseID = chat.response->id();
            ManualTime time(1'000'000);
            chat.runOn(time, 1000);
            RunnerStep step = growingReply(4 * 1024, 3);
            endWith(step, QStringLiteral("aardvark"));
            chat.model->steps = {step};
            bool found = false;
            chat.model->afterPartial = [&](int, int partial) {
                if (partial == int(step.partials.size()) - 1)
                    found = searchConversations(QStringLiteral("aardvark"), *chat.context).contains(conversationID);
            };
            QVERIFY(!chat.runTurn({}));
            QVERIFY(found);
            settle(*chat.context);
        }
        sqlite::Database db(path);
        auto pieces = db.prepare(QStringLiteral("SELECT count(*) FROM \"MessageRecord_content_pieces\""));
        QVERIFY(pieces->step());
        QCOMPARE(pieces->int64(0), 0);
        const std::shared_ptr<ModelContainer> reopened = ModelContainer::open(path, storeSchema());
        QVERIFY(reopened->mainContext()->connection()->foldedAtOpening().empty());
        QVERIFY(reopened->mainContext()->find<MessageRecord>(responseID)->content().endsWith(QStringLiteral("The end.")));
    }
};

HALVERN_TEST(AgentRunnerStreamingSaveTest)
#include "AgentRunnerStreamingSaveTest.moc"
