#include "providers/GenerationClient.h"

#include "platform/files/DecodedMedia.h"
#include "platform/files/PartialFile.h"
#include "platform/files/SafeFileName.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

#include <QDir>
#include <QFile>

namespace halvern::CorvinaGeneration {

// Downloads write through the app's one kind of partial file (saves to Pictures and Videos do
// too), so one sweep clears what a killed run left of either.
QString partialDownloadName()
{
    return partialFileName();
}

bool isPartialDownloadName(const QString &name)
{
    return isPartialFileName(name);
}

QString MediaContentError::localizedDescription() const
{
    return localized(QStringLiteral("media.error.notMedia"));
}

QCoro::Task<DownloadedFile> download(QUrl url, QString folder, QString baseName, CancelToken token, qint64 limit)
{
    // A plain GET: no key and no headers of its own, whoever serves the file.
    HttpRequest request("GET", url);
    request.idleTimeout = idleTimeout(Call::download);
    std::optional<HttpStream> stream;
    try {
        HttpStream opened = co_await Http::open(std::move(request), token);
        stream.emplace(std::move(opened));
    } catch (const NetworkError &) {
        throw; // unchanged: the runner keeps the remote address and carries on
    }
    if (!stream->isSuccess())
        throw APIError(APIError::Case::noGeneratedMedia);

    // Streams into a hidden file beside the target, so a half-written result never has the
    // final name and a failure leaves nothing behind.
    PartialFile partial(folder);
    if (!partial.open())
        throw APIError(APIError::Case::noGeneratedMedia);
    qint64 size = 0;
    while (true) {
        std::optional<QByteArray> chunk = co_await stream->nextChunk();
        if (!chunk)
            break;
        size += chunk->size();
        if (size > limit) {
            stream->close();
            throw APIError(APIError::Case::noGeneratedMedia);
        }
        if (partial.file().write(*chunk) != chunk->size())
            throw APIError(APIError::Case::noGeneratedMedia);
    }
    if (size == 0)
        throw APIError(APIError::Case::noGeneratedMedia);
    if (!partial.file().flush())
        throw APIError(APIError::Case::noGeneratedMedia);

    // Whatever the sender called it, only a picture or a video that decodes is kept, named by
    // what it is: an error page served as an image would otherwise become a broken library item.
    QCoro::Task<std::optional<DecodedMedia>> decoding = decodeMediaInBackground(partial.path());
    const std::optional<DecodedMedia> decoded = co_await decoding;
    token.throwIfCancelled();
    if (!decoded)
        throw MediaContentError();

    DownloadedFile file;
    file.extension = decoded->extension;
    file.size = size;
    partial.file().close();
    file.path = QDir(folder).filePath(baseName + QLatin1Char('.') + file.extension);
    if (!moveWithoutReplacing(partial.path(), file.path))
        throw APIError(APIError::Case::noGeneratedMedia);
    // The lock follows the file to its new name.
    file.lock = partial.keep();
    QFile::setPermissions(file.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    co_return file;
}

} // namespace halvern::CorvinaGeneration
