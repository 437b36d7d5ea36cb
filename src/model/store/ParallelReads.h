#pragma once

#include "model/store/Sqlite.h"

#include <functional>

namespace halvern {

class StoreConnection;

// Reads of much of a store file (a scan of every message text), split into parts that run at
// once, each through a connection of its own already in a read transaction: part 0 on the
// calling thread, each other part on a thread of its own.
class ParallelReads {
public:
    // How many parts the reads of this store are split into: one for a store in memory, which
    // no other connection can open.
    static int partsFor(const StoreConnection &store);

    // Calls `read(*databases[part], part)` for each part in 0..parts-1 (at most the databases
    // given) and waits for all of them. The calls run at the same time, so each may write only
    // to its own part's results. Rethrows the first failure of a part.
    static void run(const std::vector<sqlite::Database *> &databases, int parts,
                    const std::function<void(sqlite::Database &, int part)> &read);

    static constexpr int kMaxParts = 4;
};

} // namespace halvern
