#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace halvern {
class InputLatency;
}

namespace halvern {

class FrameWatch;

// A read-only window on the running application for the real-window test, started only when
// the environment names a local socket in HALVERN_UI_PROBE. Each line received is answered
// with one line: "items" lists the shown windows and their visible items that carry a name or
// a text, with their places on the screen; "grab <window name> <file>" saves a PNG of the
// window's content; "frames" reports frame and CPU timings and "watch <object name>" notes the
// first frame that draws such an item (FrameWatch), for the benchmarks; "latency" lists the latest
// inputs with the time each took until its frame was ready and shown (InputLatency). It never
// changes anything in the application: the test acts through real input events only.
class UiProbe : public QObject {
    Q_OBJECT
public:
    static void startIfAsked(QObject *parent);

private:
    explicit UiProbe(QObject *parent);
    bool listen(const QString &name);
    void answer(QLocalSocket *socket);
    FrameWatch *frameWatch();

    QLocalServer *m_server = nullptr;
    FrameWatch *m_frames = nullptr;
    InputLatency *m_latency = nullptr;
};

} // namespace halvern
