#pragma once

#include <QString>

#include <functional>

namespace halvern {

// Opens a local file with the desktop's default application for it. One function for the whole
// application, so tests can see what would have been opened instead of starting a program.
class FileOpener {
public:
    using Opener = std::function<bool(const QString &path)>;

    // Hands the file's URL to xdg-open as its one argument (no shell); false when the path is
    // not absolute or the opener could not be started.
    static bool open(const QString &path);
    // Replaces the opener; an empty function restores xdg-open.
    static void install(Opener opener);
};

} // namespace halvern
