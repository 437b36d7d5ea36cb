#pragma once

#include <QString>

#include <memory>

namespace halvern {

// An advisory lock (flock) on one of our files while it is written or waits for the record that
// will name it. Any process that clears leftovers takes the lock first and leaves a file alone
// when another holder has it. The lock stays with the file through renames and ends with the
// last owner of this object (or with the process).
class HeldFileLock {
public:
    // Locks the existing file at `path` without waiting; null when another process (or another
    // lock of this one) holds it, or when it cannot be opened.
    static std::shared_ptr<HeldFileLock> take(const QString &path);

    ~HeldFileLock();
    HeldFileLock(const HeldFileLock &) = delete;
    HeldFileLock &operator=(const HeldFileLock &) = delete;

private:
    explicit HeldFileLock(int descriptor) : m_descriptor(descriptor) {}
    int m_descriptor;
};

} // namespace halvern
