/*
 * Keeps downloaded portrait images on disk and downloads those not there yet. filePath looks for a
 * file under the id's possible names and, failing that, runs an authorized download and hands the
 * bytes to write, which stores them under an extension taken from the content type. The file name
 * is derived from the id alone, so lookup, writing and removal agree without any index.
 */
#include "roleplay/portraits/RoleplayPortraits.h"

#include "account/AccountSession.h"
#include "model/folders/AppFolders.h"
#include "platform/errors/LocalizedError.h"
#include "roleplay/portraits/RoleplayPortraitRoutes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace halvern::RoleplayPortraits {

namespace {
// Must hold each extension fileExtension can return, or a written file would be neither found nor
// removed. The order is also the lookup order, so a png wins over a jpg of the same id.
const QStringList extensions{QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("jpg")};

QString baseName(const QString &id)
{
    return RoleplayAPI::pathSegment(id);
}
} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           appBundleIdentifier() + QStringLiteral("/RoleplayPortraits");
}

QString fileExtension(const std::optional<QByteArray> &contentType)
{
    const QByteArray type = contentType.value_or(QByteArray()).toLower();
    if (type.contains("png"))
        return QStringLiteral("png");
    if (type.contains("webp"))
        return QStringLiteral("webp");
    // The fallback for whatever names neither of the two above: "image/jpeg" ends here, and so
    // does a missing type, which became an empty string.
    return QStringLiteral("jpg");
}

std::optional<QString> existingFilePath(const QString &id)
{
    const QString base = folder() + QLatin1Char('/') + baseName(id) + QLatin1Char('.');
    for (const QString &extension : extensions)
        if (QFileInfo(base + extension).isFile())
            return base + extension;
    return std::nullopt;
}

QCoro::Task<RoleplayAPI::ImageData> downloadImage(QString id, AccountSession &account)
{
    // The id is captured by value and copied on each call, so the function can be called again
    // with another token.
    std::function<QCoro::Task<RoleplayAPI::ImageData>(QString)> request = [id](QString token) {
        return RoleplayPortraitRoutes::image(id, std::move(token));
    };
    QCoro::Task<RoleplayAPI::ImageData> download = account.authorizedRequest<RoleplayAPI::ImageData>(request);
    co_return co_await std::move(download);
}

// The account is held by reference across the download, so it must outlive the task.
QCoro::Task<QString> filePath(QString id, AccountSession &account)
{
    if (std::optional<QString> cached = existingFilePath(id))
        co_return *cached;
    QCoro::Task<RoleplayAPI::ImageData> download = downloadImage(id, account);
    const RoleplayAPI::ImageData image = co_await std::move(download);
    co_return write(image.bytes, image.contentType, id);
}

QCoro::Task<QString> filePath(QString id)
{
    QCoro::Task<QString> path = filePath(std::move(id), AccountSession::shared());
    co_return co_await std::move(path);
}

QString write(const QByteArray &bytes, const std::optional<QByteArray> &contentType, const QString &id)
{
    const QString dir = folder();
    // The folder has to exist before the open, because QSaveFile creates its temporary file there
    // and does not make directories.
    makePrivateDirectory(dir);
    const QString path = dir + QLatin1Char('/') + baseName(id) + QLatin1Char('.') + fileExtension(contentType);
    // Written beside the target and moved over it at commit, so a reader never sees half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting, which sets an error of its own and would hide the real
        // reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemError(path, reason);
    }
    if (!file.commit())
        throw FileSystemError(path, file.errorString());
    return path;
}

void removeFile(const QString &id)
{
    const QString base = folder() + QLatin1Char('/') + baseName(id) + QLatin1Char('.');
    // The extension chosen at write time is not recorded, so each possible name is tried; removing
    // a name that does not exist simply returns false.
    for (const QString &extension : extensions)
        QFile::remove(base + extension);
}

} // namespace halvern::RoleplayPortraits
