#include "model/store/WalCheckpointer.h"

#include "platform/log/Log.h"

#include <QFile>

#include <sqlite3.h>

namespace halvern {

WalCheckpointer::WalCheckpointer(sqlite3 *writer, QString path) : m_writer(writer), m_path(std::move(path))
{
    sqlite3_wal_hook(m_writer, &WalCheckpointer::committed, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(m_writer, nullptr, nullptr);
    waitUntilIdle();
}

void WalCheckpointer::waitUntilIdle()
{
    std::thread running;
    {
        std::lock_guard lock(m_mutex);
        m_again = false;
        running = std::move(m_thread);
    }
    if (running.joinable())
        running.join();
}

int WalCheckpointer::finishedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

int WalCheckpointer::committed(void *self, sqlite3 *, const char *, int pages)
{
    if (pages >= kThresholdPages)
        static_cast<WalCheckpointer *>(self)->request();
    return SQLITE_OK;
}

void WalCheckpointer::request()
{
    std::lock_guard lock(m_mutex);
    if (m_running) {
        // Commits went on meanwhile: one more pass once this one ends.
        m_again = true;
        return;
    }
    // The thread of the last checkpoint has ended (m_running is false): collect it first.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void WalCheckpointer::run()
{
    while (true) {
        // Opened by hand rather than as a sqlite::Database, which would create a file gone meanwhile.
        sqlite3 *db = nullptr;
        const QByteArray name = QFile::encodeName(m_path);
        int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        // A connection finds the log only once it has read the file.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // Busy only means another checkpoint or a reset ran meanwhile: the next commit asks again.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qCWarning(persistenceLog).noquote() << "The store's log could not be copied into its file:"
                                                << QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        std::lock_guard lock(m_mutex);
        ++m_finished;
        if (!m_again) {
            m_running = false;
            return;
        }
        m_again = false;
    }
}

} // namespace halvern
