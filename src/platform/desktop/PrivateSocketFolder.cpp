#include "platform/desktop/PrivateSocketFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern {

namespace {

// Another local user can take each name in a shared folder such as /tmp; a few more names keep
// one such user from stopping hand-overs by taking the first.
constexpr int namesTried = 8;

// Whether `path` is a folder of ours that only we can enter: made here when it was missing.
bool fitFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, and then judged by what was opened, so that the folder
    // checked is the one in use.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool fit = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
               && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    // A mask that took our own rights as well (the group's and others' are already none).
    if (fit && (status.st_mode & S_IRWXU) != S_IRWXU)
        fit = ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return fit;
}

} // namespace

QString privateSocketFolder(const QString &base)
{
    const QDir folder(base);
    for (int n = 0; n < namesTried; ++n) {
        const QString path = folder.filePath(QStringLiteral("halvern-%1-%2").arg(::geteuid()).arg(n));
        if (fitFolder(path))
            return path;
    }
    return {};
}

} // namespace halvern
