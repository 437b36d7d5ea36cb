#pragma once

#include <QString>

#include <optional>

namespace halvern {

// Names that come from outside (a URL's last path part, a header, a peer) are cleaned before
// they name a file, and files are put in place without ever replacing one of the user's.

// Longest file name in bytes that Linux file systems take.
inline constexpr int maxFileNameBytes = 255;

// The name with NUL and other control characters, format characters (bidirectional controls,
// zero-width ones) and '/' dropped and its leading dots removed, shortened to at most 255 UTF-8
// bytes with its extension kept (cutting between characters as the user sees them; only a single
// character longer than the room is cut inside, between code points). An empty result is
// replaced by a new upper-case UUID; `fallbackExtension` is appended when the result has no
// extension. The result is never empty and never starts with a dot.
QString cleanFileName(const QString &name, const QString &fallbackExtension = {});

// "stem (n).ext" for `fileName`, still within 255 bytes; n ≥ 2.
QString numberedFileName(const QString &fileName, int n);

// Moves `from` to `to` atomically unless `to` exists (then false, errno EEXIST, nothing changed).
bool moveWithoutReplacing(const QString &from, const QString &to);

// Gives the finished file at `sourcePath` the name `fileName` in `folder` (which must be on the
// same file system), or "stem (2).ext", "stem (3).ext" … when a name is taken. The move is
// atomic and never replaces an existing file, even one that appears meanwhile. Returns the new
// path, or nothing when no name could be taken (the source then stays where it was).
std::optional<QString> placeWithoutReplacing(const QString &sourcePath, const QString &folder,
                                             const QString &fileName);

} // namespace halvern
