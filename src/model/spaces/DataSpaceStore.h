#pragma once

#include <QString>

#include <optional>

namespace halvern {

// The current data space and its store. Folders only, for now: the space folder is
// <application support>/Spaces/<space id>, private to the user.
class DataSpaceStore {
public:
    // Creates and returns the folder of `spaceID` below `root` (the application-support folder
    // when absent). Throws FileSystemError when the folder cannot be made.
    static QString directory(const QString &spaceID, const std::optional<QString> &root = std::nullopt);
};

} // namespace halvern
