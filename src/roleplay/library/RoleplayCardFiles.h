#pragma once

#include "roleplay/cards/RoleplayCardImport.h"

#include <QByteArray>
#include <QString>

namespace halvern::RoleplayCardFiles {

// The largest card file the import reads: 20 MiB, a file of exactly this size included.
inline constexpr qint64 maxFileBytes = 20'971'520;

// The bytes of a picked card file, read off the main thread. Only a regular file is read, and
// at most maxFileBytes + 1 bytes of it, so a larger file, or a device or pipe that never ends,
// fails at once with the "roleplay.import.error.tooBig" ImportError instead of filling memory.
// A file that cannot be opened or read throws an ImportError with the system's reason.
QByteArray read(const QString &path);

// What one picked file gave: its characters, or the alert line for it.
struct Outcome {
    QList<RoleplayCardImport::Candidate> candidates;
    // The file name, "：" and the failure's description; empty when it parsed.
    QString errorLine;
};
// Reads and parses one file; any thread.
Outcome load(const QString &path, const QString &userPlaceholder);

// The line of one failed item: the name, the full-width colon with no spaces, the description.
QString failureLine(const QString &name, const QString &description);

} // namespace halvern::RoleplayCardFiles
