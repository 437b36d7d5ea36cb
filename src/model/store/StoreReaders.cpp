#include "model/store/StoreReaders.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace halvern {

StoreReaders::StoreReaders(QString path, qint64 mmapSize) : m_path(std::move(path)), m_mmapSize(mmapSize) {}

StoreReaders::~StoreReaders() = default;

StoreReaders::Lease::Lease(std::shared_ptr<StoreReaders> pool, std::unique_ptr<sqlite::Database> database)
    : m_pool(std::move(pool)), m_database(std::move(database))
{
}

StoreReaders::Lease::~Lease()
{
    if (!m_database)
        return;
    m_database->execQuietly("COMMIT");
    m_pool->giveBack(std::move(m_database));
}

void StoreReaders::giveBack(std::unique_ptr<sqlite::Database> database)
{
    const std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(database));
}

std::vector<StoreReaders::Lease> StoreReaders::begin(int count)
{
    // Mapped whole: these connections scan, and a part of the file beyond the map would be
    // read by copying every page.
    const qint64 mapSize = m_mmapSize > 0 ? std::max(m_mmapSize, QFileInfo(m_path).size()) : 0;
    std::vector<Lease> leases;
    leases.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<sqlite::Database> database;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                database = std::move(m_idle.back());
                m_idle.pop_back();
            }
        }
        if (!database) {
            database = std::make_unique<sqlite::Database>(m_path, sqlite::Database::Access::ReadOnly);
            sqlite3_busy_timeout(database->handle(), 1000);
        }
        database->setMapSize(mapSize);
        Lease lease(shared_from_this(), std::move(database));
        // BEGIN alone defers the snapshot to the first read: one read takes it now.
        lease.database().exec(QStringLiteral("BEGIN"));
        lease.database().exec(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 1"));
        leases.push_back(std::move(lease));
    }
    return leases;
}

} // namespace halvern
