/*
 * Builds the per-user data and cache folders and keeps them closed to other users. Both public
 * getters go through one helper, which appends the bundle identifier to the system's base
 * location, creates the folder and then checks its mode. The path is not cached, so each call
 * repeats these steps and brings back a folder deleted meanwhile.
 */
#include "model/folders/AppFolders.h"

#include "platform/errors/LocalizedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace halvern {

const QString &appBundleIdentifier()
{
    static const QString identifier = QStringLiteral("Osterby.HalvernAI");
    return identifier;
}

void makePrivateDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        throw FileSystemError(path, QStringLiteral("A file that is not a folder is in the way."));
    if (info.isDir())
        return;
    // Create each missing level with 0700 (QDir::mkpath would apply the umask's 0755).
    const QStringList parts = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Levels are built from the root: for "/home/u/x" the loop tries "/home", "/home/u" and
    // "/home/u/x". Folders already there answer EEXIST and keep their mode.
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (errno == EEXIST && !QFileInfo(current).isDir())
            throw FileSystemError(path, QStringLiteral("A file that is not a folder is in the way."));
        // A successful mkdir leaves errno alone, so an EEXIST from this level would still be seen
        // at the next.
        errno = 0;
    }
}

namespace {
QString privateFolderBelow(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        throw FileSystemError(QString(), QStringLiteral("The user's data folder is not known."));
    const QString folder = base + QLatin1Char('/') + appBundleIdentifier();
    makePrivateDirectory(folder);
    // A folder that already existed kept its old mode above, so 0755 is caught here: 0755 & 077 is
    // 055, not zero.
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700); // a failed repair leaves the folder as it is
    return folder;
}
} // namespace

QString appSupportDirectory()
{
    return privateFolderBelow(QStandardPaths::GenericDataLocation);
}

QString cachesDirectory()
{
    return privateFolderBelow(QStandardPaths::GenericCacheLocation);
}

} // namespace halvern
