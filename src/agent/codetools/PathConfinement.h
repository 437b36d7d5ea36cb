#pragma once

#include <QString>

#include <optional>

namespace halvern::CodeTools {

// The absolute, normalised path a file tool works on: `path` (relative to the project folder,
// absolute, or starting with "~") with every symbolic link of its existing part followed,
// dangling links included. Fails when no project folder is selected or when the result is
// not inside the project folder. Touches the disk only to inspect existing items.
QString resolvePath(const std::optional<QString> &path, const std::optional<QString> &workspace);

// How the tools name a file in their results: relative to the project folder when inside it,
// "." for the folder itself, otherwise the full path.
QString displayPath(const QString &path, const std::optional<QString> &workspace);

// The project folder with links resolved and normalised.
QString projectRoot(const QString &workspace);

// Lexical normalisation of an absolute path: no ".", no "..", no doubled or trailing "/".
QString normalizePath(const QString &absolute);

// Follows every symbolic link in the existing part of an absolute path, including a dangling
// final link (so a write through it cannot land somewhere else); the missing tail is kept.
// A link loop stops the resolution at the looping link.
QString resolveLinks(const QString &absolute);

// True when `candidate` is `root` or lies below it (exact text comparison).
bool isInside(const QString &candidate, const QString &root);

} // namespace halvern::CodeTools
