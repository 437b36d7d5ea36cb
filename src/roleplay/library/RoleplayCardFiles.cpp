#include "RoleplayCardFiles.h"

#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"

#include <QFile>
#include <QFileInfo>

namespace halvern::RoleplayCardFiles {

namespace {

RoleplayCardImport::ImportError tooBig()
{
    return RoleplayCardImport::ImportError(localized(QStringLiteral("roleplay.import.error.tooBig")));
}

} // namespace

QByteArray read(const QString &path)
{
    const QFileInfo info(path);
    // Looked at before opening: opening a pipe would wait for a writer, and a device may never end.
    if (info.exists() && !info.isFile() && !info.isDir())
        throw tooBig();
    if (info.isFile() && info.size() > maxFileBytes)
        throw tooBig();
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw RoleplayCardImport::ImportError(info.isDir() ? QStringLiteral("Is a directory") : file.errorString());
    // The size can change between the look and the read; the read itself stays bounded.
    QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw RoleplayCardImport::ImportError(file.errorString());
    if (bytes.size() > maxFileBytes)
        throw tooBig();
    return bytes;
}

QString failureLine(const QString &name, const QString &description)
{
    return name + QChar(0xFF1A) + description;
}

Outcome load(const QString &path, const QString &userPlaceholder)
{
    try {
        return {RoleplayCardImport::candidatesFromFile(read(path), userPlaceholder), {}};
    } catch (...) {
        return {{}, failureLine(QFileInfo(path).fileName(), describeError(std::current_exception()))};
    }
}

} // namespace halvern::RoleplayCardFiles
