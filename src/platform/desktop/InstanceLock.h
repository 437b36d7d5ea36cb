#pragma once

#include "platform/desktop/LaunchOutcome.h"

#include <QString>

#include <memory>

class QLockFile;

namespace halvern {

// The lock file in a data folder that makes one process its running instance. A lock left by a
// process of this machine that has ended is taken over; one of another machine (a shared home)
// is left alone, as only the user can tell that nothing runs there any more.
class InstanceLock {
public:
    explicit InstanceLock(const QString &folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // claimed when this object holds the lock now; otherwise why it does not: noAnswer (a live
    // process here holds it), heldElsewhere or notWritable.
    LaunchOutcome take();
    bool isHeld() const;

    // A file of the instance (its socket) that goes with the lock: removed just before the lock
    // is let go, so that no later instance's file of that name is ever removed.
    void removeWithLock(const QString &path);

    static QString lockPath(const QString &folder);

    // Keeps `lock` held until the application object ends and the worker pools (the app's and
    // Qt's) have finished their work, the last thing of a process that may write in the folder.
    static void holdUntilWorkersEnd(std::shared_ptr<InstanceLock> lock);

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QString m_companion;
};

} // namespace halvern
