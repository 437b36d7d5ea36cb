#pragma once

#include "model/store/Sqlite.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace halvern {

// Brings an index of short needles that is far behind its table (a store made before the
// index, or restored from elsewhere) up to every row, on a thread and a connection of its own,
// in steps bounded by time: each step holds the store's write lock for a few milliseconds
// only, whatever size the texts have, and leaves as long again to the other writers.
class GramIndexFiller {
public:
    // The statements of one index (see StoreConnection::gramIndexProgressQuery): its progress,
    // the rowids and grams of the rows of a range of rowids (two parameters), the insertion of
    // one row's grams (rowid and grams) and the update of its held-rows mark.
    struct Statements {
        QString progress;
        QString compute;
        QString insert;
        QString mark;
    };

    // How long one step may hold the write lock.
    static constexpr qint64 stepBudgetNs = 3'000'000;
    // How long the filling waits after the store opened: the launch's own reads and writes go first.
    static constexpr int startDelayMs = 2000;

    // Starts filling the index of the store at `path`, startDelayMs from now.
    GramIndexFiller(QString path, Statements statements);
    // Stops at the end of the running step and waits for it.
    ~GramIndexFiller();
    GramIndexFiller(const GramIndexFiller &) = delete;
    GramIndexFiller &operator=(const GramIndexFiller &) = delete;

    bool isRunning() const { return m_running.load(); }

    // What the index holds and the newest row it must hold, by the progress query on `db`;
    // {0, 0} for a table without rows. The index is complete when held >= newest.
    static std::pair<qint64, qint64> progress(sqlite::Database &db, const QString &progressQuery);
    // The update of the held-rows mark of the index `table`, with the new mark as parameter.
    static QString markStatement(const QString &heldRowsTable);

    // One step on `db`: the grams of rows past the held ones are computed in a read transaction,
    // a chunk at a time, each chunk sized from the time the rows before it took, until every row
    // is computed or `budgetNs` of `nowNs()` has passed (at least one row); then a write
    // transaction of its own adds them. A message of megabytes takes long to compute alone, so
    // that is done outside the write lock, which is held only for the insertions. When another
    // connection committed in between, nothing is added and the next step computes again.
    // Returns whether the index now holds every row. Throws StoreError.
    static bool step(sqlite::Database &db, const Statements &statements, qint64 budgetNs,
                     const std::function<qint64()> &nowNs);

private:
    void run();

    QString m_path;
    Statements m_statements;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace halvern
