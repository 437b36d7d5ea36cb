#pragma once

#include <QString>

namespace halvern {

// "Osterby.HalvernAI": names the private folders and the keychain service.
const QString &appBundleIdentifier();

// The private application-support folder, $XDG_DATA_HOME/Osterby.HalvernAI, created on demand.
// Permissions are kept at 0700: group or other bits found set are removed (a failure to do so is
// ignored). Throws FileSystemError when the folder cannot be created.
QString appSupportDirectory();

// The caches folder, $XDG_CACHE_HOME/Osterby.HalvernAI, created on demand with 0700.
QString cachesDirectory();

// Creates `path` and its missing parents with 0700; throws FileSystemError on failure,
// including when something that is not a folder stands in the way.
void makePrivateDirectory(const QString &path);

} // namespace halvern
