#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace halvern::test {

// A time limit for a real-window wait, `timeoutMs` as measured on an idle machine scaled by
// HALVERN_TEST_TIME_SCALE (2 unless set): far above the usual time, still ending a hang.
int scaledTimeout(int timeoutMs);

// A private X display (Xvfb) with a window manager (openbox), for the life of the object.
class XDesktop {
public:
    XDesktop() = default;
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    // Empty on success, else what went wrong.
    QString start(int width, int height);
    QString display() const { return m_display; }
    // The scale factor of the app under test (QT_SCALE_FACTOR): the probe reports points, the
    // X server takes pixels, so every input below multiplies by it.
    void setScale(qreal scale) { m_scale = scale; }
    QPointF onScreen(const QPointF &at) const { return at * m_scale; }

    // Real input through the X server, as a person's mouse and keyboard would send it.
    void click(const QPointF &at) const;
    // A click of the second (context) button.
    void contextClick(const QPointF &at) const;
    void key(const QString &keys) const;
    void type(const QString &text) const;
    // Moves and resizes the shown window titled `title` through the window manager, as a person
    // dragging its frame would; the window keeps to its own minimum size.
    void placeWindow(const QString &title, const QRect &frame) const;

private:
    QString waitForWindowManager(const QProcessEnvironment &environment);
    void xdotool(const QStringList &arguments) const;

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    qreal m_scale = 1;
};

// One shown item of the running application as its probe reports it.
struct ProbeItem {
    QString name;
    QString text;
    QString type;
    QString window;
    QRectF rect;
    bool enabled = true;
    QString color;
    // Has the keyboard focus in its window.
    bool focus = false;

    QPointF centre() const { return rect.center(); }
};

// The application under test: started with its probe, ended with the object.
class RunningApp {
public:
    RunningApp() = default;
    ~RunningApp();
    RunningApp(const RunningApp &) = delete;
    RunningApp &operator=(const RunningApp &) = delete;

    // Starts `program` on `display` with the extra environment; empty on success.
    QString start(const QString &program, const QString &display, const QStringList &environment,
                  const QString &probeName);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    // Until the process has ended (true), or the scaled time is up.
    bool waitForEnd(int timeoutMs = 15000);
    // Ended by itself with exit code 0, not by a signal or a failure.
    bool endedCleanly() const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

    // Every visible item with a name or a text, in all shown windows (empty when unreachable).
    QList<ProbeItem> items() const;
    QJsonArray windows() const;
    std::optional<ProbeItem> find(const QString &name, const QString &window = {}) const;
    std::optional<ProbeItem> findText(const QString &text, const QString &window = {}) const;
    // Polls until `match` finds an item that has settled: the same place, text and enabled state
    // in two looks a poll apart (or the time is up). Time limits are scaled (scaledTimeout).
    std::optional<ProbeItem> waitFor(const std::function<std::optional<ProbeItem>()> &match, int timeoutMs = 15000) const;
    std::optional<ProbeItem> waitForName(const QString &name, const QString &window = {}, int timeoutMs = 15000) const;
    // The named item once settled and enabled: what a click may act on.
    std::optional<ProbeItem> waitForEnabled(const QString &name, const QString &window = {}, int timeoutMs = 15000) const;
    bool waitUntilGone(const QString &name, int timeoutMs = 15000) const;
    // Until the named window has the keyboard focus, so that keys reach it.
    bool waitUntilActive(const QString &window, int timeoutMs = 15000) const;
    bool grab(const QString &window, const QString &file) const;
    // Any other line for the probe, with its one-line answer.
    QByteArray probeRequest(const QByteArray &line) const { return ask(line); }

private:
    QByteArray ask(const QByteArray &line) const;

    QProcess m_process;
    QString m_probeName;
};

// A press at `from`, a move in steps to `to` and a release there, as a hand drags the mouse.
void drag(const XDesktop &desktop, const QPointF &from, const QPointF &to);
// Turns the mouse wheel at `at`: positive `notches` scroll down, negative up.
void wheel(const XDesktop &desktop, const QPointF &at, int notches);

// One input as the probe measured it: from its arrival until its window's next frame was
// prepared (readyMs) and shown (shownMs); -1 when that has not happened yet.
struct InputTiming {
    QString kind;
    QString window;
    double readyMs = -1;
    double shownMs = -1;
};
QList<InputTiming> inputTimings(const RunningApp &app);

// HOME and the XDG data, config and cache folders below `root`, as KEY=VALUE pairs: an
// application started with them meets nothing of the user's own.
QStringList privateHome(const QString &root);

// The first shown item named `name` whose centre lies inside `area` (a row, a sheet).
std::optional<ProbeItem> findInside(const RunningApp &app, const QString &name, const QRectF &area);
// The checked state of the first shown item named `name` (inside `area` when given); none when
// no such item shows or it has no checked state.
std::optional<bool> checkedState(const RunningApp &app, const QString &name, const QRectF &area = {});
// Clicks the centre of the item named `name` once it shows; false when it never does.
bool clickNamed(const RunningApp &app, const XDesktop &desktop, const QString &name, const QString &window = {});
// Clicks the named field, selects all its text and types `text` over it.
bool fillNamed(const RunningApp &app, const XDesktop &desktop, const QString &name, const QString &text);

// In the open providers pane: adds an OpenAI-compatible provider named `name` at `baseUrl` with
// `key`, imports all the models it lists and saves it; false at the first step that fails.
bool addProviderWithAllModels(const RunningApp &app, const XDesktop &desktop, const QString &name,
                              const QString &baseUrl, const QString &key);

} // namespace halvern::test

namespace halvern::test {

// The pointer moved onto `at` and left there (a hover), through the X server.
void hover(const XDesktop &desktop, const QPointF &at);
// A press of the first button held for `holdMs` without moving, then the release.
void longPress(const XDesktop &desktop, const QPointF &at, int holdMs);

} // namespace halvern::test

namespace halvern::test {

// One question to the probe of the application started with `probeName`; its one-line answer
// (empty when the probe is unreachable).
QByteArray askProbe(const QString &probeName, const QByteArray &line);

} // namespace halvern::test

namespace halvern::test {

// A click of the first button where the pointer already is. After a hover onto the same point,
// XDesktop::click's move with --sync waits about 15 s for a movement that never comes.
void clickInPlace(const XDesktop &desktop);

// A dark desktop palette (qt6ct's "darker" scheme) for an app started with `environment`: writes
// the setting under `configHome` and adds the variable that loads it. False if it could not be written.
bool useDarkPalette(const QString &configHome, QStringList &environment);

// The named window's frame on the screen; empty while it is not shown.
QRectF windowFrame(const RunningApp &app, const QString &window);

// In the open folder chooser, clicks the folder named `folder` in its list and then Open, as a
// person picks a folder, until the chooser has closed. Empty on success, else which step failed.
QString chooseFolderInDialog(const RunningApp &app, const XDesktop &desktop, const QString &folder);

} // namespace halvern::test
