#pragma once

class QQuickWindow;

namespace halvern {

// Gives the application's windows its icon (the icon theme's, else the bundled one) once
// `window` has drawn its first frame. Looking the icon up in the theme and drawing it at every
// size for the window manager took a few milliseconds before the first frame; the desktop shows
// the installed entry's icon meanwhile.
void setAppIconAfterFirstFrame(QQuickWindow *window);

} // namespace halvern
