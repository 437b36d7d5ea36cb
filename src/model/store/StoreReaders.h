#pragma once

#include "model/store/Sqlite.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace halvern {

// Read-only connections of a store file for reads that run off the thread that writes it (a
// search while the user types), kept between uses. A connection is handed out with a read
// transaction already begun on the calling thread: whichever thread reads through it afterwards
// sees the store exactly as the caller saw it then, whatever is saved meanwhile.
class StoreReaders : public std::enable_shared_from_this<StoreReaders> {
public:
    // `mmapSize`: bytes of the file each connection may map (0: plain reads).
    StoreReaders(QString path, qint64 mmapSize);
    ~StoreReaders();
    StoreReaders(const StoreReaders &) = delete;
    StoreReaders &operator=(const StoreReaders &) = delete;

    // One connection in a read transaction; the transaction ends and the connection goes back
    // to its pool when the lease is destroyed, on any thread. Used by one thread at a time.
    class Lease {
    public:
        Lease(std::shared_ptr<StoreReaders> pool, std::unique_ptr<sqlite::Database> database);
        Lease(Lease &&) noexcept = default;
        Lease &operator=(Lease &&) noexcept = default;
        ~Lease();

        sqlite::Database &database() { return *m_database; }

    private:
        std::shared_ptr<StoreReaders> m_pool;
        std::unique_ptr<sqlite::Database> m_database;
    };

    // `count` connections whose read transactions all begin now, one after another, so that
    // nothing the calling thread writes comes between them. Throws StoreError.
    std::vector<Lease> begin(int count);

private:
    void giveBack(std::unique_ptr<sqlite::Database> database);

    QString m_path;
    qint64 m_mmapSize;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<sqlite::Database>> m_idle;
};

} // namespace halvern
