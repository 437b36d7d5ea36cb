#pragma once

#include <QByteArray>
#include <QString>

#include "platform/async/CancelToken.h"

#include <optional>

namespace halvern {

// What reading one file of a journal or a project gave.
struct BoundedFileRead {
    // A regular file (a link to one counts) was opened and read to its end. Folders, FIFOs,
    // devices and sockets never count, and are never read, so nothing blocks on them.
    bool present = false;
    // Its bytes, unless it holds more than the bound (then only `present` and the hash tell).
    std::optional<QByteArray> bytes;
    // SHA-256 of every byte as lower-case hex, when it was asked for.
    QString sha256Hex;

    bool oversized() const { return present && !bytes; }
};

// Reads `path` in pieces, keeping the bytes only up to `maxBytes` and hashing all of them when
// `hash` is set, so a huge file costs a streamed hash and never its size in memory. The hash of a
// file unchanged since it was last hashed (FileHashCache) is reused: its bytes are then read
// only if they are kept, and a file over the bound is not read at all. A cancelled `cancel`
// stops the reading between pieces and gives nothing (as for a file that is not there).
BoundedFileRead readBoundedFile(const QString &path, qint64 maxBytes, bool hash, const CancelToken *cancel = nullptr);

} // namespace halvern
