#pragma once

#include <QString>

#include <optional>
#include <sys/stat.h>

namespace halvern {

// The SHA-256 of project files the code panel has hashed, by path, each with the file's identity
// (device and inode), size, modification and change times when it was read: a panel reload asks
// again for every file of every journalled turn while a reply streams, and a file whose identity,
// size and times are unchanged is not read again to be hashed. The change time is what makes
// this safe: a modification time can be set back, a change time cannot. Thread-safe; bounded.
namespace FileHashCache {

// The hash kept for `path` when `st` (a fresh stat of it) shows the same file as then.
std::optional<QString> lookup(const QString &path, const struct stat &st);
// Keeps the hash of `path` as read with `st` (the stat taken before reading, unchanged after);
// a file changed within the last few clock ticks is not kept.
void store(const QString &path, const struct stat &st, const QString &sha256Hex);
// Forgets everything (tests).
void clear();

constexpr int kMaxFiles = 8192;

} // namespace FileHashCache

} // namespace halvern
