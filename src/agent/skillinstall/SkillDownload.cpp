/*
 * Fetches single files over HTTP and writes them below a given folder. download turns refused or
 * oversized responses into SkillInstallError kinds and lets other network errors through.
 * writeFile checks path and size itself, so its guarantees do not depend on where the bytes came
 * from.
 */
#include "agent/skillinstall/SkillInstallError.h"
#include "agent/skillinstall/SkillInstaller.h"
#include "platform/errors/LocalizedError.h"
#include "platform/net/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace halvern::SkillInstaller {

QCoro::Task<QByteArray> download(QUrl url, CancelToken token)
{
    HttpRequest request(QByteArrayLiteral("GET"), url);
    // Anonymous: no credentials, no header beyond the client's name.
    request.headers.set(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("DazirodAv"));
    request.idleTimeout = std::chrono::seconds(30);
    request.maxBodyBytes = maxFileBytes;
    auto opening = Http::open(request, token);
    HttpStream stream = co_await opening;
    const int status = stream.status();
    // GitHub answers 403 as well as 429 when its rate limit is reached. This must come before the
    // general check, which would report both as notFound.
    if (status == 403 || status == 429)
        throw SkillInstallError(SkillInstallError::Kind::rateLimited);
    if (!stream.isSuccess())
        throw SkillInstallError(SkillInstallError::Kind::notFound);
    // Stays empty only when readAll reports bodyTooLarge, which becomes tooLarge below.
    std::optional<QByteArray> body;
    try {
        auto reading = stream.readAll(maxFileBytes);
        body = co_await reading;
    } catch (const NetworkError &error) {
        if (error.kind() != NetworkError::Kind::bodyTooLarge)
            throw;
    }
    if (!body)
        throw SkillInstallError(SkillInstallError::Kind::tooLarge);
    QByteArray result = *body;
    co_return result;
}

// "docs/a.md" passes; "/a", "../a", "a//b", "a/" and the empty path do not. KeepEmptyParts is what
// makes the doubled and trailing slashes show up as empty pieces.
bool isSafeRelativePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::KeepEmptyParts)) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    }
    return true;
}

void writeFile(const QByteArray &bytes, const QString &relativePath, const QString &folder)
{
    // The check comes before the join below, so ".." can never lead out of `folder`.
    if (!isSafeRelativePath(relativePath))
        throw SkillInstallError(SkillInstallError::Kind::unsafePath, relativePath);
    if (bytes.size() > maxFileBytes)
        throw SkillInstallError(SkillInstallError::Kind::tooLarge);
    const QString target = folder + QLatin1Char('/') + relativePath;
    const QString parent = QFileInfo(target).path();
    if (!QDir().mkpath(parent))
        throw FileSystemError(parent, QStringLiteral("The folder cannot be created."));
    QFile file(target);
    // Writing fewer bytes than given counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw FileSystemError(target, file.errorString());
}

} // namespace halvern::SkillInstaller
