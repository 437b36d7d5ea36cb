#pragma once

class QObject;

namespace halvern {

// For the start-up benchmark, only when the environment sets HALVERN_FIRST_FRAME_REPORT: the
// first frame of the main window that shows its chat list with rows in it (or the welcome gate,
// when that is what the window shows) is reported on standard error as one line
// "halvern-first-frame rss_kb=<resident memory>"; with the value "quit" the application then
// quits; with "census" it also lists the window's items by type (all, visible) before the line,
// and quits. Nothing else changes.
void reportFirstFrameIfAsked(QObject *mainWindow);

} // namespace halvern
