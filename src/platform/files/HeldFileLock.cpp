/*
 * Holds a flock for as long as its descriptor stays open.
 */
#include "platform/files/HeldFileLock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace halvern {

std::shared_ptr<HeldFileLock> HeldFileLock::take(const QString &path)
{
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and prolonging the
    // lock; O_NOFOLLOW makes a symbolic link fail.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return nullptr;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::shared_ptr<HeldFileLock>(new HeldFileLock(descriptor));
}

HeldFileLock::~HeldFileLock()
{
    ::close(m_descriptor);
}

} // namespace halvern
