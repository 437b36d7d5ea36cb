#pragma once

#include "model/store/EntityDescriptor.h"

#include <QString>

#include <memory>

namespace halvern {

class ModelContext;
class StoreConnection;

// One store (an SQLite file with its -wal and -shm companions, or a private in-memory database)
// and its main context. Contexts keep the store open on their own, so dropping the container
// does not invalidate a context someone still holds.
class ModelContainer {
public:
    // Opens or creates the store file. Throws StoreError (Damaged for a file that is no store of
    // this schema, Transient for busy, locked, full or unreadable files).
    static std::shared_ptr<ModelContainer> open(const QString &path, const Schema &schema,
                                                const StoreOptions &options = {});
    // A store that lives in memory only, with the same schema. Throws StoreError.
    static std::shared_ptr<ModelContainer> inMemory(const Schema &schema);

    ~ModelContainer();

    // The context of the main thread, created on first use and kept for the container's life.
    std::shared_ptr<ModelContext> mainContext();
    // Another context over the same store.
    std::shared_ptr<ModelContext> makeContext();

    bool isInMemory() const;
    // Before the process ends: the store's log copied into its file and emptied, so that the
    // next launch does not read it back. Throws StoreError.
    void emptyLog();
    // The store file; ":memory:" for an in-memory store.
    QString path() const;

private:
    explicit ModelContainer(std::shared_ptr<StoreConnection> connection);

    std::shared_ptr<StoreConnection> m_connection;
    std::shared_ptr<ModelContext> m_main;
};

} // namespace halvern
