/*
 * Turns stored location texts into file or web URLs and deletes media within two known folders.
 * Bare names lead through mediaPath to the current space's folder, which mediaDirectory creates
 * and remembers in a mutex-guarded cache. Older file URLs whose file has gone fall back to a
 * namesake in that folder. Deletion resolves the location the same way and then checks the result
 * against the current folder and the former container's.
 */
#include "model/media/MediaFolder.h"

#include "model/folders/AppFolders.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace halvern {

namespace {

struct CachedFolder {
    QString spaceID;
    QString folder;
};

QMutex g_cacheMutex;
std::optional<CachedFolder> g_cache;

QString currentSpaceID()
{
    return UserDefaults::standard().string(QStringLiteral("data.space.current")).value_or(QStringLiteral("local"));
}

QString standardized(const QString &path)
{
    return QDir::cleanPath(path);
}

bool isInside(const QString &folder, const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    QString prefix = standardized(folder);
    // The closing slash keeps siblings out: "/d/HalvernMedia2/a.png" must not match
    // "/d/HalvernMedia", and the folder itself does not match either.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return standardized(url.toLocalFile()).startsWith(prefix);
}

bool fileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

// Removes a file or link at `path`; a folder is never removed.
void removeFile(const QString &path)
{
    // isDir follows links, so a link to a folder needs the second test; QFile::remove then removes
    // the link, not its target.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return;
    QFile::remove(path);
}

} // namespace

QString mediaDirectory(bool forceRefresh)
{
    const QString spaceID = currentSpaceID();
    {
        QMutexLocker lock(&g_cacheMutex);
        if (g_cache && g_cache->spaceID == spaceID && !forceRefresh)
            return g_cache->folder;
    }
    const QString folder = DataSpaceStore::directory(spaceID) + QStringLiteral("/HalvernMedia");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw FileSystemError(folder, QStringLiteral("The media folder could not be created."));
    // The lock is not held while the folder is made, so two threads may both get here. mkpath
    // accepts an existing folder, and an entry for another space is simply a miss next time.
    QMutexLocker lock(&g_cacheMutex);
    g_cache = CachedFolder{spaceID, folder};
    return folder;
}

std::optional<QString> mediaPath(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    try {
        return mediaDirectory(false) + QLatin1Char('/') + name;
    } catch (const LocalizedError &) {
        return std::nullopt;
    }
}

std::optional<QUrl> resolveMediaURL(const QString &location)
{
    const QString text = location.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("file://"))) {
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            url = QUrl::fromLocalFile(text.mid(7));
        if (fileExists(url.toLocalFile()))
            return url;
        if (auto namesake = mediaPath(url.fileName()); namesake && fileExists(*namesake))
            return QUrl::fromLocalFile(*namesake);
        // With no namesake either, the missing file's own URL is returned, so a result does not
        // prove that the file exists.
        return url;
    }
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    if (!text.contains(QLatin1Char('/'))) {
        if (auto path = mediaPath(text))
            return QUrl::fromLocalFile(*path);
        return std::nullopt;
    }
    return QUrl::fromLocalFile(text);
}

bool isInsideMediaDirectory(const QUrl &url)
{
    try {
        return isInside(mediaDirectory(false), url);
    } catch (const LocalizedError &) {
        return false;
    }
}

QString legacyContainerMediaDirectory()
{
    return QDir::homePath() + QStringLiteral("/Library/Containers/") + appBundleIdentifier()
        + QStringLiteral("/Data/Library/Application Support/HalvernMedia");
}

bool isInLegacyContainerMedia(const QUrl &url)
{
    return isInside(legacyContainerMediaDirectory(), url);
}

void deleteMediaFile(const QString &location)
{
    const auto url = resolveMediaURL(location);
    if (!url || !url->isLocalFile())
        return;
    const QString path = standardized(url->toLocalFile());
    if (isInsideMediaDirectory(*url)) {
        removeFile(path);
        return;
    }
    if (isInLegacyContainerMedia(*url)) {
        // resolveMediaURL does not redirect a plain path, so the copy of the same name in the
        // current folder is removed here too.
        if (auto namesake = mediaPath(url->fileName()))
            removeFile(*namesake);
        removeFile(path);
    }
}

} // namespace halvern
