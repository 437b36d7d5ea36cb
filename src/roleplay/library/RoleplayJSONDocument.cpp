/*
 * Moves a roles export between memory and disk as raw bytes, and decides which characters go into
 * an export-all and what the file is called. No JSON is parsed or checked on either path.
 */
#include "RoleplayJSONDocument.h"

#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleCard.h"
#include "roleplay/cards/RoleplayCardImport.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace halvern {

RoleplayJSONDocument RoleplayJSONDocument::read(const QString &path)
{
    // A folder or missing path and an empty file all give empty data, so callers cannot tell them
    // apart.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {file.readAll()};
}

void RoleplayJSONDocument::write(const QString &path) const
{
    // QSaveFile collects the bytes in a temporary file and commit() renames it over the target, so
    // a failure before that leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(path, file.errorString());
    if (file.write(data) != data.size()) {
        // Read before cancelWriting(), so the message describes the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemError(path, reason);
    }
    if (!file.commit())
        throw FileSystemError(path, file.errorString());
}

namespace RoleplayLibraryExport {

QList<RoleCard> exportableRoles(const QList<RoleCard> &roles)
{
    QList<RoleCard> kept;
    for (const RoleCard &role : roles)
        if (!role.isBuiltin())
            kept.append(role);
    return kept;
}

QString exportAllBaseName(const QDateTime &now)
{
    return localized(QStringLiteral("roleplay.export.fileName")) + QLatin1Char('-')
           + now.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString fileName(const QString &baseName)
{
    return RoleplayCardImport::sanitizedFileName(baseName) + QStringLiteral(".json");
}

} // namespace RoleplayLibraryExport

} // namespace halvern
