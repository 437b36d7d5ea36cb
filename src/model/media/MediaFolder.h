#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace halvern {

// Generated media and attached files live in the "HalvernMedia" folder of the current data
// space; records refer to them by a location text (normally the bare file name).

// The current space's media folder, created on demand and cached per space id.
// Throws FileSystemError when the folder cannot be made. Callable from any thread.
QString mediaDirectory(bool forceRefresh = false);

// The file of `name` in the media folder; nothing for an empty name, for "." and "..", or when
// the folder cannot be had.
std::optional<QString> mediaPath(const QString &name);

// Any stored location, of the current or an older form, as the URL to read; nothing for a blank
// location. Never fails.
std::optional<QUrl> resolveMediaURL(const QString &location);

// Deletes the file behind `location`, but only inside the media folders the application owns;
// never a folder, never a file elsewhere. Never fails.
void deleteMediaFile(const QString &location);

// Whether `url` lies inside (not at) the current media folder / the former sandbox container's
// media folder.
bool isInsideMediaDirectory(const QUrl &url);
bool isInLegacyContainerMedia(const QUrl &url);

// ~/Library/Containers/<bundle id>/Data/Library/Application Support/HalvernMedia, the media folder
// of the application's former sandbox container.
QString legacyContainerMediaDirectory();

} // namespace halvern
