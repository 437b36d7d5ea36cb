#pragma once

#include <QString>

namespace halvern {

// One running instance per user may repair stores: a lock file in the application-support
// folder, held for the rest of the process once taken. A second process that finds it held
// opens stores but never archives them.
class InstanceLock {
public:
    // Whether this process holds the lock in `folder` (taken on the first call; later calls with
    // the same folder answer from memory). An empty folder holds no lock and answers true.
    static bool acquire(const QString &folder);
};

} // namespace halvern
