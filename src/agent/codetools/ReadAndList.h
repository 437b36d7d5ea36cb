#pragma once

#include <QByteArray>
#include <QString>

namespace halvern::CodeTools {

constexpr int kMaxReadLines = 2000;
constexpr int kMaxLineCharacters = 2000;
constexpr int kMaxListEntries = 500;

// Succeeds for an existing regular file; otherwise fails with the message the tools show.
void checkReadableFile(const QString &path, const QString &displayPath);
// The bytes of a readable regular file of at most 5 MB, for read and edit; a file that cannot be
// read otherwise fails with `unreadableMessage`.
QByteArray readToolFile(const QString &path, const QString &displayPath, const QString &unreadableMessage);

// The text `read` returns: lines from `offset` (1-based, >= 1), at most `limit` (1..2000),
// each prefixed with its number and a tab, with a trailer when more lines follow.
QString readNumberedLines(const QString &path, const QString &displayPath, qint64 offset, qint64 limit);

// The text `list` returns for the direct entries of a folder, in natural order.
QString listDirectory(const QString &path, const QString &displayPath);

// Natural, case-insensitive, locale-aware ordering of file names (a2 before a10).
class NameOrdering {
public:
    NameOrdering();
    ~NameOrdering();
    NameOrdering(const NameOrdering &) = delete;
    NameOrdering &operator=(const NameOrdering &) = delete;
    bool lessThan(const QString &a, const QString &b) const;

private:
    struct Impl;
    Impl *d;
};

} // namespace halvern::CodeTools
