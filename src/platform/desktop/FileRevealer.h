#pragma once

#include <QString>

#include <functional>

namespace halvern {

// Shows a file or folder selected in the desktop's file browser. One function for the whole
// application, so tests can see what would have been revealed instead of opening a window.
class FileRevealer {
public:
    using Revealer = std::function<bool(const QString &path)>;

    // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to select the
    // item; where no file manager answers, opens the folder that holds it instead. False when
    // the path is not an absolute local path or nothing could be asked.
    static bool reveal(const QString &path);
    // Replaces the revealer; an empty function restores the desktop's.
    static void install(Revealer revealer);
};

} // namespace halvern
