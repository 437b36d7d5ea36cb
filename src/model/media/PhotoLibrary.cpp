#include "model/media/PhotoLibrary.h"

#include "model/media/MediaFolder.h"
#include "platform/async/InBackground.h"
#include "platform/files/DecodedMedia.h"
#include "platform/files/PartialFile.h"
#include "platform/files/SafeFileName.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace halvern {

namespace {

using Case = PhotoLibrarySaveError::Case;

[[noreturn]] void fail(Case which)
{
    throw PhotoLibrarySaveError(which);
}

// Makes the folder and proves it takes files.
void ensureWritableFolder(const QString &folder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        fail(Case::permissionDenied);
}

// The name a copy is saved under: the cleaned name (a new one when there is none) with the
// extension of what the file decoded as, whatever extension the name had.
QString savedName(const QString &name, const QString &extension)
{
    const QString cleaned = cleanFileName(name);
    const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
    return cleanFileName((dot > 0 ? cleaned.left(dot) : cleaned) + QLatin1Char('.') + extension);
}

QString remoteName(const QUrl &url)
{
    return QFileInfo(url.path()).fileName();
}

// The extension of what a written copy is; notMedia when it decodes as neither a picture nor
// a video (an error page saved as "page.png"). Blocks.
QString decodedExtension(const PartialFile &partial)
{
    const std::optional<DecodedMedia> decoded = decodeMedia(partial.path());
    if (!decoded)
        fail(Case::notMedia);
    return decoded->extension;
}

// Gives a fully written partial file the first free name for `fileName` in `folder`; the
// partial file is gone afterwards either way. saveFailed when it cannot be placed.
QString placeFinished(PartialFile &partial, const QString &folder, const QString &fileName)
{
    if (!partial.file().flush())
        fail(Case::saveFailed);
    partial.file().close();
    // The name is taken atomically: a file that exists, or appears meanwhile, is never replaced.
    const std::optional<QString> target = placeWithoutReplacing(partial.path(), folder, fileName);
    if (!target)
        fail(Case::saveFailed);
    // The copy is the user's now: no lock is held on it.
    partial.keep();
    QFile::setPermissions(*target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return *target;
}

// Copies a local file off the main thread into a partial file in the folder, then names it.
QCoro::Task<QString> copyLocalFile(QString source, QString folder)
{
    const QString name = QFileInfo(source).fileName();
    auto work = [source, folder, name]() -> QString {
        PartialFile partial(folder);
        QFile input(source);
        if (!partial.open() || !input.open(QIODevice::ReadOnly))
            fail(Case::saveFailed);
        char buffer[1 << 16];
        while (true) {
            const qint64 read = input.read(buffer, sizeof buffer);
            if (read < 0)
                fail(Case::saveFailed);
            if (read == 0)
                break;
            if (partial.file().write(buffer, read) != read)
                fail(Case::saveFailed);
        }
        if (!partial.file().flush())
            fail(Case::saveFailed);
        return placeFinished(partial, folder, savedName(name, decodedExtension(partial)));
    };
    QCoro::Task<QString> copying = inBackground(std::move(work));
    QString placed = co_await copying;
    co_return placed;
}

QCoro::Task<HttpStream> openRemote(QUrl url, CancelToken token)
{
    HttpRequest request("GET", url);
    request.idleTimeout = std::chrono::seconds(300);
    HttpStream stream = co_await Http::open(std::move(request), token);
    if (!stream.isSuccess())
        fail(Case::downloadFailed);
    co_return stream;
}

// A remote image, read whole (at most `limit` bytes) and written under its name.
QCoro::Task<QString> saveRemoteImage(QUrl url, QString folder, CancelToken token, qint64 limit)
{
    QCoro::Task<HttpStream> opening = openRemote(url, token);
    HttpStream stream = co_await opening;
    QByteArray data;
    try {
        QCoro::Task<QByteArray> reading = stream.readAll(limit);
        data = co_await reading;
    } catch (const NetworkError &error) {
        if (error.kind() == NetworkError::Kind::bodyTooLarge)
            fail(Case::downloadFailed);
        throw;
    }
    const QString name = remoteName(url);
    auto work = [data, folder, name]() -> QString {
        PartialFile partial(folder);
        if (!partial.open() || partial.file().write(data) != data.size() || !partial.file().flush())
            fail(Case::saveFailed);
        return placeFinished(partial, folder, savedName(name, decodedExtension(partial)));
    };
    QCoro::Task<QString> writing = inBackground(std::move(work));
    QString placed = co_await writing;
    co_return placed;
}

// A remote video, streamed into a partial file in the folder (at most `limit` bytes) that takes
// its name when complete; the partial file never outlives the call (a killed run leaves it to
// the launch sweep).
QCoro::Task<QString> saveRemoteVideo(QUrl url, QString folder, CancelToken token, qint64 limit)
{
    PartialFile partial(folder);
    if (!partial.open())
        fail(Case::saveFailed);
    QCoro::Task<HttpStream> opening = openRemote(url, token);
    HttpStream stream = co_await opening;
    qint64 size = 0;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> next = stream.nextChunk();
        std::optional<QByteArray> chunk = co_await next;
        if (!chunk)
            break;
        size += chunk->size();
        if (size > limit) {
            stream.close();
            fail(Case::downloadFailed);
        }
        if (partial.file().write(*chunk) != chunk->size())
            fail(Case::saveFailed);
    }
    if (!partial.file().flush())
        fail(Case::saveFailed);
    QCoro::Task<std::optional<DecodedMedia>> decoding = decodeMediaInBackground(partial.path());
    const std::optional<DecodedMedia> decoded = co_await decoding;
    if (!decoded)
        fail(Case::notMedia);
    co_return placeFinished(partial, folder, savedName(remoteName(url), decoded->extension));
}

} // namespace

QString PhotoLibrarySaveError::localizedDescription() const
{
    switch (m_case) {
    case Case::permissionDenied: return localized(QStringLiteral("photo.error.noPermission"));
    case Case::invalidMedia: return localized(QStringLiteral("photo.error.notFound"));
    case Case::downloadFailed: return localized(QStringLiteral("photo.error.downloadFailed"));
    case Case::saveFailed: return localized(QStringLiteral("photo.error.saveFailed"));
    case Case::notMedia: return localized(QStringLiteral("photo.error.notMedia"));
    }
    return localized(QStringLiteral("photo.error.saveFailed"));
}

QString photoLibraryFolder(MediaKind kind)
{
    const auto location = kind == MediaKind::video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("HalvernAI"));
}

QString uniqueFilePath(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
        return candidate;
    for (int n = 2;; ++n) {
        candidate = dir.filePath(numberedFileName(fileName, n));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

QCoro::Task<QString> saveToPhotoLibrary(QString location, MediaKind kind, CancelToken token)
{
    QCoro::Task<QString> saving = detail::saveToPhotoLibrary(location, kind, token, photoImageLimit, photoVideoLimit);
    QString placed = co_await saving;
    co_return placed;
}

QCoro::Task<QString> detail::saveToPhotoLibrary(QString location, MediaKind kind, CancelToken token,
                                                qint64 imageLimit, qint64 videoLimit)
{
    const QString folder = photoLibraryFolder(kind);
    ensureWritableFolder(folder);
    const std::optional<QUrl> url = resolveMediaURL(location);
    if (!url)
        fail(Case::invalidMedia);
    if (url->isLocalFile()) {
        const QString path = url->toLocalFile();
        if (!QFileInfo(path).isFile())
            fail(Case::invalidMedia);
        QCoro::Task<QString> copying = copyLocalFile(path, folder);
        QString placed = co_await copying;
        co_return placed;
    }
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        fail(Case::invalidMedia);
    if (kind == MediaKind::video) {
        QCoro::Task<QString> saving = saveRemoteVideo(*url, folder, token, videoLimit);
        QString placed = co_await saving;
        co_return placed;
    }
    QCoro::Task<QString> saving = saveRemoteImage(*url, folder, token, imageLimit);
    QString placed = co_await saving;
    co_return placed;
}

} // namespace halvern
