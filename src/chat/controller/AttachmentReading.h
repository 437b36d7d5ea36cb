#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvern {

// The reading and re-encoding of attachments; pure work on values, run off the main thread.
namespace AttachmentReading {

struct FileRead {
    enum class Outcome { read, tooLarge, unreadable };
    Outcome outcome = Outcome::unreadable;
    QByteArray data;
};

// Reads a regular file whole, but never more than `limit` + 1 bytes: a file over the limit
// (also one still growing) is tooLarge at once; anything that is not a regular file (a FIFO,
// a device such as /dev/zero, a folder) or cannot be opened is unreadable, without waiting.
FileRead readRegularFile(const QString &path, qint64 limit);

struct PreparedImage {
    QByteArray data;
    QString mimeType; // "image/jpeg", or the sniffed type of data kept as received
    QString suffix;   // the file extension that goes with mimeType
};

// Decodes `data`; nothing when it is no image. Re-encodes it as a JPEG with its longer side at
// most `maxDimension` (smaller images keep their size), transparency flattened onto white.
// When the JPEG cannot be written, the bytes as received come back with their own type.
// `encoder` names the image writer's format; only tests give another.
std::optional<PreparedImage> prepareImage(const QByteArray &data, int maxDimension, int quality,
                                          const QByteArray &encoder = QByteArrayLiteral("jpeg"));

} // namespace AttachmentReading

} // namespace halvern
