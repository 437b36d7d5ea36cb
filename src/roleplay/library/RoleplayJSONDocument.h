#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace halvern {

class RoleCard;

// A roles export ready to be saved: the file's bytes, written unchanged.
struct RoleplayJSONDocument {
    QByteArray data;

    // The contents of a regular file; empty data for anything else or when it cannot be read.
    static RoleplayJSONDocument read(const QString &path);
    // Writes the bytes to the path, replacing a file there only once all of them are written.
    // Throws FileSystemError (for example for a folder without write permission).
    void write(const QString &path) const;
};

namespace RoleplayLibraryExport {

// The characters export-all takes: those not built in, temporary ones included, in store order.
QList<RoleCard> exportableRoles(const QList<RoleCard> &roles);
// The export-all base name: the localised "roleplay.export.fileName", "-" and the UTC date.
QString exportAllBaseName(const QDateTime &now);
// The proposed file name: the base name made safe, then ".json".
QString fileName(const QString &baseName);

} // namespace RoleplayLibraryExport

} // namespace halvern
