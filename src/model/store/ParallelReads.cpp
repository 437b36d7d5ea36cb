#include "model/store/ParallelReads.h"

#include "model/store/StoreConnection.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace halvern {

int ParallelReads::partsFor(const StoreConnection &store)
{
    if (store.isInMemory())
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, kMaxParts);
}

void ParallelReads::run(StoreConnection &store, int parts, const std::function<void(sqlite::Database &, int part)> &read)
{
    std::vector<std::exception_ptr> failures(size_t(std::max(parts, 1)));
    std::vector<std::thread> threads;
    const qint64 fileSize = QFileInfo(store.path()).size();
    for (int part = 1; part < parts; ++part)
        threads.emplace_back([&store, &read, &failures, fileSize, part] {
            try {
                sqlite::Database database(store.path(), sqlite::Database::Access::ReadOnly);
                sqlite3_busy_timeout(database.handle(), 1000);
                // Mapped whole: the connection lives for these reads only, and a part of the
                // file beyond the store's own map would be read by copying every page.
                if (store.mmapSize() > 0)
                    database.setMapSize(std::max(store.mmapSize(), fileSize));
                const sqlite::ReadTransaction transaction(database);
                read(database, part);
            } catch (...) {
                failures[size_t(part)] = std::current_exception();
            }
        });
    try {
        read(store.database(), 0);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace halvern
