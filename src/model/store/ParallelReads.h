#pragma once

#include "model/store/Sqlite.h"

#include <functional>

namespace halvern {

class StoreConnection;

// Reads of much of a store file (a scan of every message text), split into parts that run at
// once: part 0 through the store's own connection on the calling thread, each other part on a
// thread of its own through a read-only connection of the file, in one read transaction, with
// the file mapped when the store maps it; closed afterwards. Only while the store's own
// connection holds no uncommitted writes: the other parts read what is stored.
class ParallelReads {
public:
    // How many parts the reads of this store are split into: one for a store in memory, which
    // no other connection can open.
    static int partsFor(const StoreConnection &store);

    // Calls `read(database, part)` for each part in 0..parts-1 and waits for all of them. The
    // calls run at the same time, so each may write only to its own part's results. Rethrows
    // the StoreError of the first part that failed.
    static void run(StoreConnection &store, int parts, const std::function<void(sqlite::Database &, int part)> &read);

    static constexpr int kMaxParts = 4;
};

} // namespace halvern
