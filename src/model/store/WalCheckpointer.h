#pragma once

#include <QString>

#include <mutex>
#include <thread>

struct sqlite3;

namespace halvern {

// Copies a store's write-ahead log back into its file on a thread of its own. SQLite does this
// inside the commit that lets the log pass its threshold, so that one save (on whatever thread
// saves, often the main one) would wait for thousands of pages to be written. Attached to the
// connection that writes, it replaces SQLite's own automatic checkpoint with the same threshold
// and the same passive kind, which never blocks readers or writers.
class WalCheckpointer {
public:
    static constexpr int kThresholdPages = 1000;

    WalCheckpointer(sqlite3 *writer, QString path);
    // Detaches from the writer and waits for a checkpoint still running.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Waits for a copy under way to end; the next commit past the threshold starts another.
    void waitUntilIdle();

    // How many checkpoints have finished (for tests).
    int finishedCount() const;

private:
    static int committed(void *self, sqlite3 *db, const char *name, int pages);
    void request();
    void run();

    sqlite3 *m_writer;
    QString m_path;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    bool m_running = false;
    bool m_again = false;
    int m_finished = 0;
};

} // namespace halvern
