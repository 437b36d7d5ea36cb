/*
 * Saves text that is still growing as pieces in a side table per streamed column, and folds pieces
 * left there into the rows' own text. The writer's callers only queue jobs; its one thread takes
 * all that are queued, writes them in one transaction over its own connection and then reports to
 * whoever waits. The queue, the counters and the stop flag are shared under m_mutex. The piece
 * tables must exist before the first write.
 */
#include "model/store/StreamedText.h"

#include "model/search/SqlSearchFunctions.h"
#include "model/store/StoreConnection.h"
#include "platform/log/Log.h"

#include <sqlite3.h>

#include <optional>

namespace halvern {

namespace StreamedText {

QString piecesTable(const EntityDescriptor &entity, int column)
{
    return StoreConnection::quoted((QByteArray(entity.name) + '_' + entity.columns[size_t(column)].name + "_pieces").constData());
}

namespace {

// The one choice of streamed columns, shared by table creation, folding and the writer so that
// they agree on the tables.
template<typename Visit>
void forEachStreamed(const Schema &schema, Visit visit)
{
    for (const EntityDescriptor *entity : schema.entities)
        for (size_t c = 0; c < entity->columns.size(); ++c)
            if (entity->columns[c].streamed && entity->columns[c].type == ColumnType::Text)
                visit(*entity, int(c));
}

} // namespace

// Leaves existing tables alone. The inserts omit seq, so SQLite gives it one more than the largest
// present: the order of writing, which folding relies on.
void ensureTables(sqlite::Database &db, const Schema &schema)
{
    forEachStreamed(schema, [&db](const EntityDescriptor &entity, int column) {
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (seq INTEGER PRIMARY KEY, row TEXT NOT NULL, "
                               "start INTEGER NOT NULL, piece TEXT NOT NULL) STRICT")
                    .arg(piecesTable(entity, column)));
    });
}

// Puts a piece at its offset, in UTF-16 units, replacing what followed. A piece that would leave a
// gap or shorten the text changes nothing. On "Hello", start 3 with "lo wor" gives "Hello wor" (3
// + 6 >= 5); start 6 leaves a gap, and start 0 with "Hi" would shorten it (2 < 5).
QString withPiece(const QString &text, qint64 start, const QString &piece)
{
    if (start < 0 || start > text.size() || start + piece.size() < text.size())
        return text;
    return text.left(start) + piece;
}

std::vector<QUuid> foldLeftovers(sqlite::Database &db, const Schema &schema)
{
    std::vector<QUuid> folded;
    forEachStreamed(schema, [&](const EntityDescriptor &entity, int column) {
        const QString pieces = piecesTable(entity, column);
        {
            // Nearly always empty: one look, without the write lock.
            auto any = db.prepare(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(pieces));
            if (!any->step())
                return;
        }
        const QString table = StoreConnection::quoted(entity.name);
        const QString col = StoreConnection::quoted(entity.columns[size_t(column)].name);
        sqlite::inWriteTransaction(db, [&] {
            // Brings the pieces of a row together in the order they were written, so one pass with
            // one text at hand is enough.
            auto read = db.prepare(QStringLiteral("SELECT row, start, piece FROM %1 ORDER BY row, seq").arg(pieces));
            auto current = db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE \"id\" = ?").arg(col, table));
            auto update = db.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"id\" = ?").arg(table, col));
            QByteArray row;
            std::optional<QString> stored; // the row's text; none when the row is gone
            QString text;
            const auto finishRow = [&] {
                // Pieces that add nothing, or whose row is gone, cause no update, but are still
                // deleted below.
                if (!stored || text == *stored)
                    return;
                update->bindText(1, text);
                update->bindLatin1(2, row);
                update->run();
                update->reset();
                folded.push_back(QUuid::fromString(QLatin1StringView(row)));
            };
            while (read->step()) {
                const QByteArray next(read->latin1(0).data(), read->latin1(0).size());
                if (next != row) {
                    finishRow();
                    row = next;
                    current->bindLatin1(1, row);
                    stored = current->step() ? std::optional<QString>(current->text(0)) : std::nullopt;
                    current->reset();
                    text = stored.value_or(QString());
                }
                text = withPiece(text, read->int64(1), read->text(2));
            }
            finishRow();
            read.reset();
            // Runs in the transaction of the updates, so pieces go only together with the saving
            // of the text they completed.
            db.exec(QStringLiteral("DELETE FROM %1").arg(pieces));
        });
    });
    return folded;
}

} // namespace StreamedText

StreamedTextWriter::StreamedTextWriter(QString path, const Schema &schema) : m_path(std::move(path))
{
    StreamedText::forEachStreamed(schema, [this](const EntityDescriptor &entity, int column) {
        const QString table = StreamedText::piecesTable(entity, column);
        const QString col = StoreConnection::quoted(entity.columns[size_t(column)].name);
        // The descriptor is kept by address, so it must outlive the writer. In the settle
        // statement, IS also matches NULL to NULL, which = would not.
        m_targets.push_back({&entity, column, QStringLiteral("INSERT INTO %1 (row, start, piece) VALUES (?, ?, ?)").arg(table),
                             QStringLiteral("DELETE FROM %1 WHERE row = ?").arg(table),
                             QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"id\" = ? AND %2 IS ?")
                                 .arg(StoreConnection::quoted(entity.name), col)});
    });
    // Started last: the thread reads m_targets without the lock, so the list must be complete and
    // stay unchanged.
    m_thread = std::thread([this] { run(); });
}

StreamedTextWriter::~StreamedTextWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Compares descriptors by address, so an equal copy is not found. Returns m_targets.size() when
// there is no match.
size_t StreamedTextWriter::targetOf(const EntityDescriptor &entity, int column) const
{
    for (size_t i = 0; i < m_targets.size(); ++i)
        if (m_targets[i].entity == &entity && m_targets[i].column == column)
            return i;
    return m_targets.size();
}

void StreamedTextWriter::append(const EntityDescriptor &entity, int column, const QUuid &row, qint64 start, QString text)
{
    const size_t table = targetOf(entity, column);
    Q_ASSERT(table < m_targets.size());
    enqueue({table, StoreConnection::uuidBytes(row), start, std::move(text)});
}

void StreamedTextWriter::drop(const EntityDescriptor &entity, int column, const QUuid &row)
{
    const size_t table = targetOf(entity, column);
    // The start of -1 marks a removal for write(). A column without a target has no pieces, so
    // nothing is queued.
    if (table < m_targets.size())
        enqueue({table, StoreConnection::uuidBytes(row), -1, {}});
}

// Queues the final text for the row, to be stored only if the column still holds the expected one.
// The future gives false on a mismatch, a missing row, a failed write or a column without a
// target.
QFuture<bool> StreamedTextWriter::settle(const EntityDescriptor &entity, int column, const QUuid &row, QString expected,
                                         QString text)
{
    auto settled = std::make_shared<QPromise<bool>>();
    settled->start();
    QFuture<bool> future = settled->future();
    const size_t table = targetOf(entity, column);
    if (table >= m_targets.size()) {
        settled->addResult(false);
        settled->finish();
        return future;
    }
    enqueue({table, StoreConnection::uuidBytes(row), -1, std::move(text), std::move(expected), std::move(settled)});
    return future;
}

void StreamedTextWriter::enqueue(Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        ++m_queued;
    }
    m_wake.notify_one();
}

// Waits for the jobs queued so far, not for later ones: with 5 queued and 3 settled, it returns
// once m_settled reaches 5. A failed attempt counts too; lastWriteFailed() tells the outcome.
void StreamedTextWriter::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_queued;
    m_done.wait(lock, [&] { return m_settled >= target; });
}

bool StreamedTextWriter::lastWriteFailed() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

std::vector<bool> StreamedTextWriter::write(sqlite::Database &db, const std::deque<Job> &jobs)
{
    std::vector<bool> settled;
    sqlite::inWriteTransaction(db, [&] {
        for (const Job &job : jobs) {
            const Target &target = m_targets[job.table];
            if (job.settled) {
                sqlite::Statement &update = db.cached(target.settle);
                sqlite::ResetGuard guard(update);
                update.bindText(1, job.text);
                update.bindLatin1(2, job.row);
                update.bindText(3, job.expected);
                update.run();
                // Read before the deletion below replaces the count. One answer per settle job, in
                // job order, as run() expects.
                settled.push_back(sqlite3_changes(db.handle()) > 0);
            }
            // A settle job has start -1 too, so its pieces are deleted even when the update
            // matched no row.
            sqlite::Statement &statement = db.cached(job.start < 0 ? target.remove : target.insert);
            sqlite::ResetGuard guard(statement);
            statement.bindLatin1(1, job.row);
            if (job.start >= 0) {
                statement.bindInt64(2, job.start);
                statement.bindText(3, job.text);
            }
            statement.run();
        }
    });
    return settled;
}

void StreamedTextWriter::run()
{
    // Opened inside the try below, so a failure to open counts as a failed write and is retried
    // with the next batch.
    std::optional<sqlite::Database> db;
    // Pieces whose write failed, written again before the next ones so their order holds.
    std::deque<Job> pending;
    for (;;) {
        std::deque<Job> batch;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            batch.swap(m_queue);
            stopping = m_stop;
        }
        // Taken before the pending jobs are put in front, as those were counted in an earlier
        // round.
        const quint64 taken = quint64(batch.size());
        // Goes backwards because each job is put at the front: pending a, b and queued c become a,
        // b, c.
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            batch.push_front(std::move(*it));
        pending.clear();
        bool failed = false;
        if (!batch.empty()) {
            try {
                if (!db) {
                    db.emplace(m_path);
                    // A settled row's search indexes are kept by triggers that call these.
                    registerSearchFunctions(db->handle());
                    db->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
                    sqlite3_busy_timeout(db->handle(), 3000);
                }
                const std::vector<bool> written = write(*db, batch);
                size_t next = 0;
                for (Job &job : batch)
                    if (job.settled) {
                        job.settled->addResult(written[next++]);
                        job.settled->finish();
                    }
            } catch (const StoreError &error) {
                failed = true;
                qCWarning(persistenceLog).noquote() << QStringLiteral("Saving the store failed: %1").arg(error.localizedDescription());
                // Whoever waits for a settle saves the row whole instead; only pieces and drops
                // are tried again.
                for (Job &job : batch) {
                    if (job.settled) {
                        job.settled->addResult(false);
                        job.settled->finish();
                    } else {
                        pending.push_back(std::move(job));
                    }
                }
            }
        }
        {
            const std::lock_guard lock(m_mutex);
            // Failed jobs count as well; otherwise m_settled would stay behind m_queued and
            // flush() would wait forever.
            m_settled += taken;
            if (taken > 0)
                m_failed = failed;
        }
        m_done.notify_all();
        if (stopping)
            break;
    }
}

} // namespace halvern
