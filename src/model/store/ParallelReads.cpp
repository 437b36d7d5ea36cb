/*
 * Spreads a read over several database connections, one thread for each part, with part 0 on the
 * calling thread. run() returns only after every part has ended.
 */
#include "model/store/ParallelReads.h"

#include "model/store/StoreConnection.h"

#include <QThread>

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

void ParallelReads::run(const std::vector<sqlite::Database *> &databases, int parts,
                        const std::function<void(sqlite::Database &, int part)> &read)
{
    parts = std::clamp(parts, 1, int(databases.size()));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part)
        threads.emplace_back([&, part] {
            try {
                read(*databases[size_t(part)], part);
            } catch (...) {
                failures[size_t(part)] = std::current_exception();
            }
        });
    try {
        read(*databases[0], 0);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    // Joining comes before rethrowing: the threads use this function's locals, and destroying a
    // joinable std::thread ends the program.
    for (std::thread &thread : threads)
        thread.join();
    // If several parts failed, the lowest-numbered failure is thrown and the others are dropped.
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace halvern
