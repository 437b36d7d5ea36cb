#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvern::CodeTools {

// Files above this size are not read or edited (5 MiB).
constexpr qint64 kMaxReadBytes = 5 * 1024 * 1024;
// A zero byte among this many leading bytes marks a file as not text.
constexpr qsizetype kBinaryProbeBytes = 8000;

// UTF-8 with each invalid sequence replaced by U+FFFD; a leading byte-order mark is kept.
QString decodeUtf8Lossy(const QByteArray &bytes);
// Strict UTF-8 (byte-order mark kept); nothing when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

// True when a zero byte occurs in the first kBinaryProbeBytes bytes.
bool looksBinary(const QByteArray &bytes);

// `text` cut to its first `maxCharacters` user-perceived characters followed by "…",
// or unchanged when it is not longer than that.
QString truncateCharacters(const QString &text, int maxCharacters);

enum class ReadStatus { ok, missing, notRegular, tooLarge, failed };

// Reads a whole regular file without ever blocking on a FIFO or following a final link.
// `maxBytes` >= 0 refuses larger files (checked on the open file); errnoOut gets the reason.
ReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray &out, int *errnoOut = nullptr);

// Text of the system's reason for `error` (strerror).
QString systemReason(int error);

} // namespace halvern::CodeTools
