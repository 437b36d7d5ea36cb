#pragma once

#include "roleplay/RoleplayAPI.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace halvern {

class AccountSession;

// The picture files of generated portraits: downloaded once per id and kept as
// "<id as one path segment>.<png|webp|jpg>" under "RoleplayPortraits" in the application's
// caches folder. The files are the whole cache: no index, no memory layer, no expiry.
namespace RoleplayPortraits {

// The cache folder (not created here).
QString folder();
// The extension a reply's content type chooses: "png" when it names png, else "webp" when it
// names webp, else "jpg"; case does not matter and no type means "jpg".
QString fileExtension(const std::optional<QByteArray> &contentType);
// The cached file of the id, when there is one. Only the id's own three names count, so one
// id never finds another id's file ("abc" never finds "abc.def.png").
std::optional<QString> existingFilePath(const QString &id);
// The cached file of the id, downloaded (through the account's authorized request) and written
// first when there is none. Throws the request's errors and FileSystemError; a failed
// download or write leaves no file.
QCoro::Task<QString> filePath(QString id, AccountSession &account);
QCoro::Task<QString> filePath(QString id);
// The authorized image request of one picture.
QCoro::Task<RoleplayAPI::ImageData> downloadImage(QString id, AccountSession &account);
// Writes the bytes atomically as the id's file (the folder made first) and returns its path;
// throws FileSystemError, leaving no partial file.
QString write(const QByteArray &bytes, const std::optional<QByteArray> &contentType, const QString &id);
// Removes the id's files; failures are ignored.
void removeFile(const QString &id);

} // namespace RoleplayPortraits

} // namespace halvern
