#include "model/store/GramIndexFiller.h"

#include "model/search/SqlSearchFunctions.h"
#include "platform/log/Log.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace halvern {

namespace {

// Rows of one chunk at most: a fill statement per few rows costs more than the rows, and a
// step is cut by time anyway.
constexpr qint64 maxChunkRows = 65536;

// Changes whenever another connection committed to the file since this one last looked.
qint64 dataVersion(sqlite::Database &db)
{
    sqlite::Statement &statement = db.cached(QStringLiteral("PRAGMA data_version"));
    sqlite::ResetGuard guard(statement);
    return statement.step() ? statement.int64(0) : -1;
}

} // namespace

std::pair<qint64, qint64> GramIndexFiller::progress(sqlite::Database &db, const QString &progressQuery)
{
    sqlite::Statement &statement = db.cached(progressQuery);
    sqlite::ResetGuard guard(statement);
    if (!statement.step() || statement.isNull(1))
        return {0, 0};
    return {statement.int64(0), statement.int64(1)};
}

QString GramIndexFiller::markStatement(const QString &heldRowsTable)
{
    return QStringLiteral("UPDATE %1 SET upto = ?").arg(heldRowsTable);
}

GramIndexFiller::GramIndexFiller(QString path, Statements statements)
    : m_path(std::move(path)), m_statements(std::move(statements)), m_thread([this] { run(); })
{
}

GramIndexFiller::~GramIndexFiller()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool GramIndexFiller::step(sqlite::Database &db, const Statements &statements, qint64 budgetNs,
                           const std::function<qint64()> &nowNs)
{
    const qint64 start = nowNs();
    struct Grams {
        qint64 rowid;
        QByteArray tokens;
    };
    std::vector<Grams> computed;
    qint64 first = 0;
    qint64 newest = 0;
    qint64 upto = 0;
    qint64 version = 0;
    {
        const sqlite::ReadTransaction reading(db);
        std::tie(first, newest) = progress(db, statements.progress);
        // Read after the first read, so it names the state the rows are read from.
        version = dataVersion(db);
        upto = first;
        qint64 chunk = 1;
        while (upto < newest) {
            const qint64 to = std::min(newest, upto + chunk);
            sqlite::Statement &compute = db.cached(statements.compute);
            sqlite::ResetGuard guard(compute);
            compute.bindInt64(1, upto + 1);
            compute.bindInt64(2, to);
            while (compute.step()) {
                const QLatin1StringView tokens = compute.latin1(1);
                computed.push_back({compute.int64(0), QByteArray(tokens.data(), tokens.size())});
            }
            upto = to;
            const qint64 spent = nowNs() - start;
            if (spent >= budgetNs)
                break;
            // The next chunk takes about half the time left, at the pace of the rows so far.
            const qint64 perRow = std::max<qint64>(1, spent / (upto - first));
            chunk = std::clamp((budgetNs - spent) / perRow / 2, qint64(1), maxChunkRows);
        }
    }
    if (upto == first)
        return first >= newest;
    return sqlite::inWriteTransaction(db, [&] {
        // Rows another connection changed since were read as they were: computed again next time.
        const auto [held, rows] = progress(db, statements.progress);
        if (held != first || dataVersion(db) != version)
            return false;
        sqlite::Statement &insert = db.cached(statements.insert);
        for (const Grams &grams : computed) {
            sqlite::ResetGuard guard(insert);
            insert.bindInt64(1, grams.rowid);
            insert.bindLatin1(2, grams.tokens);
            insert.run();
        }
        sqlite::Statement &mark = db.cached(statements.mark);
        sqlite::ResetGuard guard(mark);
        mark.bindInt64(1, upto);
        mark.run();
        return upto >= rows;
    });
}

void GramIndexFiller::run()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(startDelayMs), [this] { return m_stop; })) {
            m_running = false;
            return;
        }
    }
    try {
        sqlite::Database db(m_path);
        registerSearchFunctions(db.handle());
        db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // Short: a save of the main thread holding the lock is waited for, and a step that
        // cannot begin comes again after the pause.
        sqlite3_busy_timeout(db.handle(), 50);
        QElapsedTimer clock;
        clock.start();
        const auto now = [&clock] { return clock.nsecsElapsed(); };
        // Steps that failed in a row (busy, a full disk); past the last one it gives up.
        constexpr int maxFailures = 100;
        int failures = 0;
        for (;;) {
            const qint64 began = now();
            try {
                if (step(db, m_statements, stepBudgetNs, now))
                    break;
                failures = 0;
            } catch (const StoreError &error) {
                if (error.isDamage() || ++failures >= maxFailures)
                    throw;
            }
            // As long again for everyone else (never less than a millisecond); longer after a failure.
            const qint64 pauseNs = failures ? 100'000'000 : std::max<qint64>(now() - began, 1'000'000);
            const auto pause = std::chrono::nanoseconds(pauseNs);
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, pause, [this] { return m_stop; }))
                break;
        }
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << QStringLiteral("Filling the index of short needles failed: %1").arg(error.localizedDescription());
    }
    m_running = false;
}

} // namespace halvern
