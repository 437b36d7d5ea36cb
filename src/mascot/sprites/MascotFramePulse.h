#pragma once

#include <QObject>

namespace halvern {

// Frames another view draws anyway. A view that changes the window at a steady pace (a reply
// streaming its updates) calls pulse() just before each change; a playing mascot then advances
// its picture with it, so both land in that one frame, and draws no frames of its own until the
// pulses stop. Main thread only.
class MascotFramePulse : public QObject {
    Q_OBJECT
public:
    static MascotFramePulse &shared();

    void pulse() { emit pulsed(); }

signals:
    void pulsed();
};

} // namespace halvern
