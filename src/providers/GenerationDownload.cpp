#include "providers/GenerationClient.h"

#include "platform/files/DecodedMedia.h"
#include "platform/files/SafeFileName.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace halvern::CorvinaGeneration {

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
    QTemporaryFile partial(QDir(folder).filePath(QStringLiteral(".download-XXXXXX")));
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
        if (partial.write(*chunk) != chunk->size())
            throw APIError(APIError::Case::noGeneratedMedia);
    }
    if (size == 0)
        throw APIError(APIError::Case::noGeneratedMedia);
    if (!partial.flush())
        throw APIError(APIError::Case::noGeneratedMedia);

    // Whatever the sender called it, only a picture or a video that decodes is kept, named by
    // what it is: an error page served as an image would otherwise become a broken library item.
    QCoro::Task<std::optional<DecodedMedia>> decoding = decodeMediaInBackground(partial.fileName());
    const std::optional<DecodedMedia> decoded = co_await decoding;
    token.throwIfCancelled();
    if (!decoded)
        throw MediaContentError();

    DownloadedFile file;
    file.extension = decoded->extension;
    file.size = size;
    partial.close();
    file.path = QDir(folder).filePath(baseName + QLatin1Char('.') + file.extension);
    if (!moveWithoutReplacing(partial.fileName(), file.path))
        throw APIError(APIError::Case::noGeneratedMedia);
    partial.setAutoRemove(false);
    QFile::setPermissions(file.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    co_return file;
}

} // namespace halvern::CorvinaGeneration
