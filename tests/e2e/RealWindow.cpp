/*
 * Lets a test operate a real application as a user would, on an X display of its own. Data runs in
 * a circle: the application's probe answers a line sent over a local socket with JSON, the JSON
 * becomes items with rectangles in points, and a point taken from one is scaled to pixels and sent
 * back as input by xdotool. The desktop must be started first, because its display name goes into
 * the environment of the application and of each xdotool run. Failed lookups come back as empty
 * values rather than errors, so the waiting functions can simply look again until their time is
 * up.
 */
#include "RealWindow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace halvern::test {

namespace {

// Asks politely first and kills only after 3 s, so a process that handles the request can still
// clean up. The worst case is about 6 s, and a process that never started or has already ended
// costs nothing.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

// The window manager is a client of the server, so it goes first; the other way round it would
// lose its display while still running.
XDesktop::~XDesktop()
{
    endProcess(m_windowManager);
    endProcess(m_server);
}

// Runs in a fixed order: the tools are looked up, the server starts and names its display, then
// the manager starts on that display. The first step that fails returns its message and leaves the
// later ones undone.
QString XDesktop::start(int width, int height)
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (tools/packages.txt lists it)").arg(QLatin1String(tool));
    // The server picks a free display itself and writes its number to our stdout. Without
    // -noreset the server resets whenever its last client leaves: a readiness probe that leaves
    // before a slow window manager has connected resets it under that manager, which then
    // fails with "Failed to open the display".
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // File descriptor 1 is the server's stdout, the pipe read below. A width of 1280 and a height
    // of 800 give the screen "1280x800x24", the last number being the colour depth.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(5000))
        return QStringLiteral("Xvfb did not start");
    QDeadlineTimer deadline(scaledTimeout(10000));
    QByteArray number;
    // The number can arrive in pieces, so only the newline proves it complete: taking "1" before
    // "2\n" has come would name display :1 instead of :12. A server that ends early stops the loop
    // without using up the time limit.
    while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        // Returns as soon as there is output; the 200 ms only bound how long the deadline and the
        // server's state go unchecked.
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
    // The newline has to go before the number becomes a name: "99\n" turns into ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(environment);
    // With both channels merged, readAll() in waitForWindowManager also returns what openbox
    // writes to stderr, which its failure messages quote.
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    // Keeps openbox from connecting to the session manager of the desktop the test is run from.
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(5000))
        return QStringLiteral("openbox did not start");
    return waitForWindowManager(environment);
}

// Returns an empty string once the manager has announced itself, and otherwise the reason together
// with the manager's own output. The state is checked before each probe, so an early end is
// reported within about one round.
QString XDesktop::waitForWindowManager(const QProcessEnvironment &environment)
{
    // A window shown before the manager runs is never framed nor focused: wait until it has
    // announced itself on the root window. If it ends instead, say why; waiting on would only
    // hide its message behind a time-out.
    QDeadlineTimer managed(scaledTimeout(30000));
    while (!managed.hasExpired()) {
        if (m_windowManager.state() == QProcess::NotRunning)
            return QStringLiteral("openbox ended (exit status %1): %2")
                .arg(m_windowManager.exitCode())
                .arg(QString::fromLocal8Bit(m_windowManager.readAll()).trimmed());
        // A new process for each round: if xprop hangs, the object's destructor kills it before
        // the next one starts.
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // xprop prints a "window id" only when the property is set; without it the output says
        // that it was not found. A probe that runs out of time counts as "not yet".
        if (probe.waitForFinished(scaledTimeout(5000)) && probe.readAllStandardOutput().contains("window id"))
            return {};
        QTest::qWait(100);
    }
    // The limit is recomputed so that the message names the real one: 60 s at the default scale of
    // 2.
    return QStringLiteral("openbox did not take the display %1 within %2 s: %3")
        .arg(m_display)
        .arg(scaledTimeout(30000) / 1000)
        .arg(QString::fromLocal8Bit(m_windowManager.readAll()).trimmed());
}

// Blocks until the tool has ended, so inputs sent one after another reach the server in that
// order. The result is not reported: a caller sees the effect of an input by asking the probe.
void XDesktop::xdotool(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    // A loaded machine can be slow to start even a small tool.
    process.waitForFinished(60000);
    // Let the application take the events in before the next look.
    QTest::qWait(120);
}

void XDesktop::click(const QPointF &point) const
{
    // Scaling comes before rounding: at scale 2 a point at x = 100.4 becomes 200.8 and then pixel
    // 201, where rounding first would give 200.
    const QPointF at = onScreen(point);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(at.x())),
             QString::number(qRound(at.y()))});
    // A separate run after the move, so the application has had the pause in xdotool() to notice
    // the pointer before the press arrives.
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void XDesktop::contextClick(const QPointF &point) const
{
    const QPointF at = onScreen(point);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(at.x())),
             QString::number(qRound(at.y()))});
    // X numbers the buttons from the left, so 3 is the right one on a usual mouse.
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
}

// Takes xdotool's key syntax, such as "ctrl+a". Modifiers that happen to be held are released for
// the time of the stroke, so they do not change its meaning.
void XDesktop::key(const QString &keys) const
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// The text is a single argument and passes through no shell, so spaces and quotes arrive as they
// are. The 20 ms between strokes mean that 50 characters take about a second.
void XDesktop::type(const QString &text) const
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// The frame is in X pixels: unlike the pointer functions, this one does not apply the scale.
void XDesktop::placeWindow(const QString &title, const QRect &frame) const
{
    // xdotool treats the name as a regular expression that may match part of a title. Escaped and
    // anchored, "Notes" finds neither "Notes 2" nor "My Notes".
    const QString exact = u'^' + QRegularExpression::escape(title) + u'$';
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), exact,
             QStringLiteral("windowsize"), QString::number(frame.width()), QString::number(frame.height())});
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), exact,
             QStringLiteral("windowmove"), QString::number(frame.x()), QString::number(frame.y())});
}

RunningApp::~RunningApp()
{
    // Gives the application the chance to end by itself; the destructor of QProcess would kill it
    // at once.
    stop();
}

// Returns once the probe reports at least one window. Until the probe listens, windows() is empty
// as well, so a slow start and a window not yet shown are waited for in the same loop.
QString RunningApp::start(const QString &program, const QString &display, const QStringList &environment,
                          const QString &probeName)
{
    m_probeName = probeName;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // Forces Qt's X11 backend, since in a Wayland session the application could otherwise open on
    // the user's own screen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HALVERN_UI_PROBE"), probeName);
    // Drops the theme inherited from the user's desktop. This must come before the extra pairs are
    // added, or it would also remove the one that useDarkPalette() puts there.
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    // Added last, so a caller's pair overrides the settings above. Only the first '=' splits:
    // "A=b=c" sets A to "b=c".
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, {});
    if (!m_process.waitForStarted(5000))
        return QStringLiteral("the application did not start");
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (!windows().isEmpty())
            return {};
        // output() takes what has been written since the last read, so the message holds the
        // application's last words and a later call no longer returns them.
        if (m_process.state() == QProcess::NotRunning)
            return QStringLiteral("the application ended: ") + output();
        QTest::qWait(200);
    }
    return QStringLiteral("no window showed: ") + output();
}

bool RunningApp::waitForEnd(int timeoutMs)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(scaledTimeout(timeoutMs));
}

// May be called more than once: after the first time there is nothing running and endProcess
// returns at once.
void RunningApp::stop()
{
    endProcess(m_process);
}

QByteArray RunningApp::ask(const QByteArray &line) const
{
    return askProbe(m_probeName, line);
}

// Uses the same "items" request as items(), whose answer holds both lists. An empty or broken
// answer parses to an empty object and so to no windows.
QJsonArray RunningApp::windows() const
{
    return QJsonDocument::fromJson(ask("items")).object().value(QStringLiteral("windows")).toArray();
}

QList<ProbeItem> RunningApp::items() const
{
    QList<ProbeItem> out;
    const QJsonArray list = QJsonDocument::fromJson(ask("items")).object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        // Missing fields get defaults: an item without "enabled" counts as enabled, and one
        // without a width gets 0, which makes find() and findText() pass over it.
        out.append(ProbeItem{o.value("name").toString(), o.value("text").toString(), o.value("type").toString(),
                             o.value("window").toString(),
                             QRectF(o.value("x").toDouble(), o.value("y").toDouble(), o.value("w").toDouble(),
                                    o.value("h").toDouble()),
                             o.value("enabled").toBool(true), o.value("color").toString(), o.value("focus").toBool()});
    }
    return out;
}

// Looks once, at a fresh answer from the probe, and takes the first match in the probe's order. An
// empty `window` accepts any window; an item without width counts as not shown.
std::optional<ProbeItem> RunningApp::find(const QString &name, const QString &window) const
{
    for (const ProbeItem &item : items())
        if (item.name == name && (window.isEmpty() || item.window == window) && item.rect.width() > 0)
            return item;
    return std::nullopt;
}

// Matches part of the text and ignores case, so "save" also finds "Save all". When several items
// could match, the first one wins; a name or a window narrows the choice.
std::optional<ProbeItem> RunningApp::findText(const QString &text, const QString &window) const
{
    for (const ProbeItem &item : items())
        if (item.text.contains(text, Qt::CaseInsensitive) && (window.isEmpty() || item.window == window)
            && item.rect.width() > 0)
            return item;
    return std::nullopt;
}

int scaledTimeout(int timeoutMs)
{
    // A loaded machine is slower at everything; a hang still ends the wait.
    bool ok = false;
    // Only a whole number above zero is accepted. With "3" a limit of 15000 ms becomes 45000; when
    // the variable is unset, "0" or "1.5", the factor is 2 and the limit 30000.
    const double scale = qEnvironmentVariableIntValue("HALVERN_TEST_TIME_SCALE", &ok);
    return int(timeoutMs * (ok && scale > 0 ? scale : 2.0));
}

namespace {
// Polls between looks: short enough to act soon, long enough for a frame to be drawn between.
constexpr int pollMs = 150;

// Colour and focus are left out on purpose of the comparison's use: a field whose colour fades or
// that gains the focus is still in place to be clicked.
bool sameLook(const ProbeItem &a, const ProbeItem &b)
{
    return a.rect == b.rect && a.text == b.text && a.enabled == b.enabled && a.window == b.window;
}
} // namespace

// Calls `match` at least once, but success takes two looks, so even an item already at rest costs
// one poll. The deadline is checked between looks, so a slow answer can make the wait overrun it.
std::optional<ProbeItem> RunningApp::waitFor(const std::function<std::optional<ProbeItem>()> &match, int timeoutMs) const
{
    // An item is ready only when two looks a poll apart agree: laid out, done moving (a sheet
    // that slides in, a list that scrolls) and drawn in between. Acting on its first sight
    // clicks where it is about to stop being.
    QDeadlineTimer deadline(scaledTimeout(timeoutMs));
    std::optional<ProbeItem> previous;
    do {
        std::optional<ProbeItem> found = match();
        if (found && previous && sameLook(*found, *previous))
            return found;
        // A miss is stored too, so an item must be seen in two looks in a row. Seen at y = 100, 60
        // and 60, it is returned at the third look.
        previous = found;
        QTest::qWait(pollMs);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

std::optional<ProbeItem> RunningApp::waitForName(const QString &name, const QString &window, int timeoutMs) const
{
    return waitFor([&] { return find(name, window); }, timeoutMs);
}

std::optional<ProbeItem> RunningApp::waitForEnabled(const QString &name, const QString &window, int timeoutMs) const
{
    return waitFor(
        [&]() -> std::optional<ProbeItem> {
            // A disabled item is treated as not found, so the two agreeing looks must both see it
            // enabled. A button that is enabled for one look only is not returned.
            const std::optional<ProbeItem> item = find(name, window);
            return item && item->enabled ? item : std::nullopt;
        },
        timeoutMs);
}

// Searches all windows, not just one. An application that no longer answers lists no items, so its
// items count as gone too.
bool RunningApp::waitUntilGone(const QString &name, int timeoutMs) const
{
    // Gone in two looks in a row: a list that rebuilds its rows hides a row for one frame.
    QDeadlineTimer deadline(scaledTimeout(timeoutMs));
    bool goneBefore = false;
    do {
        const bool gone = !find(name);
        if (gone && goneBefore)
            return true;
        goneBefore = gone;
        QTest::qWait(pollMs);
    } while (!deadline.hasExpired());
    return false;
}

// One look is enough here, as the active state has no position that could still be moving.
bool RunningApp::waitUntilActive(const QString &window, int timeoutMs) const
{
    QDeadlineTimer deadline(scaledTimeout(timeoutMs));
    do {
        for (const QJsonValue &value : windows()) {
            const QJsonObject shown = value.toObject();
            if (shown.value(QStringLiteral("name")).toString() == window && shown.value(QStringLiteral("active")).toBool())
                return true;
        }
        QTest::qWait(pollMs);
    } while (!deadline.hasExpired());
    return false;
}

// The request is one line with its parts split by spaces, such as "grab main /tmp/a.png". Only the
// answer "ok" is success; an unreachable probe answers nothing and gives false.
bool RunningApp::grab(const QString &window, const QString &file) const
{
    return ask("grab " + window.toUtf8() + ' ' + file.toUtf8()) == "ok";
}

namespace {

// Unlike XDesktop::xdotool this adds no pause afterwards, so drag() and the other callers set
// their own timing between and after the commands.
void runXdotool(const XDesktop &desktop, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), desktop.display());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(60000);
}

QString coordinate(qreal value)
{
    return QString::number(qRound(value));
}

} // namespace

// The X server keeps the button down between the separate xdotool runs, so the press, the moves
// and the release form one gesture.
void drag(const XDesktop &desktop, const QPointF &fromPoint, const QPointF &toPoint)
{
    const QPointF from = desktop.onScreen(fromPoint);
    const QPointF to = desktop.onScreen(toPoint);
    runXdotool(desktop, {QStringLiteral("mousemove"), QStringLiteral("--sync"), coordinate(from.x()), coordinate(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")});
    // Twelve moves with 0.03 s after each spread the drag over at least 0.36 s, so the application
    // gets a series of moves instead of one jump.
    constexpr int steps = 12;
    QStringList moves;
    for (int step = 1; step <= steps; ++step) {
        // The cast keeps the division from being done in integers, which would give 0 until the
        // last step. From x = 0 to 120 the moves go to 10, 20 and so on, and step 12 lands exactly
        // on `to`.
        const QPointF at = from + (to - from) * (qreal(step) / steps);
        moves << QStringLiteral("mousemove") << coordinate(at.x()) << coordinate(at.y()) << QStringLiteral("sleep")
              << QStringLiteral("0.03");
    }
    // All moves go into one xdotool run, so the time to start a process does not come between
    // them.
    runXdotool(desktop, moves);
    runXdotool(desktop, {QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(200);
}

void wheel(const XDesktop &desktop, const QPointF &point, int notches)
{
    const QPointF at = desktop.onScreen(point);
    // X reports the wheel as button clicks, 4 for up and 5 for down. With `notches` at -3 this
    // sends three clicks of button 4, 40 ms apart.
    runXdotool(desktop, {QStringLiteral("mousemove"), QStringLiteral("--sync"), coordinate(at.x()), coordinate(at.y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(qAbs(notches)),
                         QStringLiteral("--delay"), QStringLiteral("40"),
                         notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
    QTest::qWait(200);
}

QList<InputTiming> inputTimings(const RunningApp &app)
{
    QList<InputTiming> out;
    const QJsonArray list = QJsonDocument::fromJson(app.probeRequest("latency")).object().value(QStringLiteral("inputs")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        // The default of -1 keeps a time that is absent from the answer apart from a measured 0.
        out.append({o.value("kind").toString(), o.value("window").toString(), o.value("readyMs").toDouble(-1),
                    o.value("shownMs").toDouble(-1)});
    }
    return out;
}

// Tests the centre rather than the whole rectangle, so an item that sticks out of its row a little
// still belongs to it, and a click on its centre lands inside.
std::optional<ProbeItem> findInside(const RunningApp &app, const QString &name, const QRectF &area)
{
    for (const ProbeItem &item : app.items())
        if (item.name == name && item.rect.width() > 0 && area.contains(item.centre()))
            return item;
    return std::nullopt;
}

// Reads the probe's JSON directly because ProbeItem does not carry the checked state.
std::optional<bool> checkedState(const RunningApp &app, const QString &name, const QRectF &area)
{
    const QJsonArray list = QJsonDocument::fromJson(app.probeRequest("items")).object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        const QRectF rect(o.value("x").toDouble(), o.value("y").toDouble(), o.value("w").toDouble(), o.value("h").toDouble());
        // A null area, with neither width nor height, is the default argument and means anywhere.
        if (o.value("name").toString() != name || rect.width() <= 0 || (!area.isNull() && !area.contains(rect.center())))
            continue;
        // The first item that fits decides: if it has no checked state the search ends here, even
        // when a later item of the same name has one.
        if (!o.contains(QStringLiteral("checked")))
            return std::nullopt;
        return o.value("checked").toBool();
    }
    return std::nullopt;
}

// For the root "/tmp/t" the config pair is "XDG_CONFIG_HOME=/tmp/t/config"; that same folder is
// the one to hand to useDarkPalette().
QStringList privateHome(const QString &root)
{
    return {QStringLiteral("HOME=") + root, QStringLiteral("XDG_DATA_HOME=") + root + QStringLiteral("/data"),
            QStringLiteral("XDG_CONFIG_HOME=") + root + QStringLiteral("/config"),
            QStringLiteral("XDG_CACHE_HOME=") + root + QStringLiteral("/cache")};
}

// True means that the click was sent, not that it had an effect; a caller that depends on the
// effect waits for it, as addProviderWithAllModels does with waitUntilGone.
bool clickNamed(const RunningApp &app, const XDesktop &desktop, const QString &name, const QString &window)
{
    const auto item = app.waitForEnabled(name, window);
    if (!item)
        return false;
    desktop.click(item->centre());
    return true;
}

bool fillNamed(const RunningApp &app, const XDesktop &desktop, const QString &name, const QString &text)
{
    // The click gives the field the keyboard focus, without which the keys below would go to
    // whatever held it before.
    if (!clickNamed(app, desktop, name))
        return false;
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.type(text);
    return true;
}

bool addProviderWithAllModels(const RunningApp &app, const XDesktop &desktop, const QString &name,
                              const QString &baseUrl, const QString &key)
{
    // The && chain runs strictly in order and stops at the first false. Each click waits for its
    // own item to be enabled, which also covers the time the previous step needs; waiting for
    // importButton to go keeps the click on saveButton from being sent while the import still
    // shows.
    return clickNamed(app, desktop, QStringLiteral("addProviderButton"))
           && fillNamed(app, desktop, QStringLiteral("nameField"), name)
           && fillNamed(app, desktop, QStringLiteral("baseURLField"), baseUrl)
           && fillNamed(app, desktop, QStringLiteral("apiKeyField"), key)
           && clickNamed(app, desktop, QStringLiteral("fetchButton"))
           && clickNamed(app, desktop, QStringLiteral("allButton"))
           && clickNamed(app, desktop, QStringLiteral("importButton"))
           && app.waitUntilGone(QStringLiteral("importButton"))
           && clickNamed(app, desktop, QStringLiteral("saveButton"))
           && app.waitUntilGone(QStringLiteral("providerEditorSheet"));
}

void hover(const XDesktop &desktop, const QPointF &point)
{
    const QPointF at = desktop.onScreen(point);
    runXdotool(desktop, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(at.x())),
                         QString::number(qRound(at.y()))});
    QTest::qWait(120);
}

// Places the pointer first, so that no move falls between press and release. The hold lasts
// slightly longer than `holdMs`, by the time it takes to start the releasing xdotool.
void longPress(const XDesktop &desktop, const QPointF &at, int holdMs)
{
    hover(desktop, at);
    runXdotool(desktop, {QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(holdMs);
    runXdotool(desktop, {QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(120);
}

} // namespace halvern::test

namespace halvern::test {

// Opens a new connection for each question and closes it on return, so no state is kept between
// calls. A newline ends both question and answer, so `line` must not contain one.
QByteArray askProbe(const QString &probeName, const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(probeName);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write(line + '\n');
    socket.flush();
    QByteArray reply;
    QDeadlineTimer deadline(10000);
    // A long answer comes in several pieces and is complete only at its newline. If time runs out
    // first, the part received is returned; JSON cut short does not parse, so the callers that
    // expect it see an empty list.
    while (!reply.endsWith('\n') && !deadline.hasExpired()) {
        // A quiet 200 ms alone does not end the wait, as the application may still be busy; only
        // silence on a closed connection does.
        if (!socket.waitForReadyRead(200) && socket.state() != QLocalSocket::ConnectedState)
            break;
        reply += socket.readAll();
    }
    return reply.trimmed();
}

} // namespace halvern::test

namespace halvern::test {

void clickInPlace(const XDesktop &desktop)
{
    runXdotool(desktop, {QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(120);
}

// Call it before RunningApp::start, which reads `environment`, and pass the config folder the
// application will use, because qt6ct looks for its file there. The list is left unchanged when
// the file cannot be opened.
bool useDarkPalette(const QString &configHome, QStringList &environment)
{
    // QFile creates the file but not the folders above it.
    QDir().mkpath(configHome + QStringLiteral("/qt6ct"));
    QFile settings(configHome + QStringLiteral("/qt6ct/qt6ct.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[Appearance]\ncustom_palette=true\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\n");
    environment << QStringLiteral("QT_QPA_PLATFORMTHEME=qt6ct");
    return true;
}

// The values are the probe's own and not multiplied by the scale, so they can be compared with
// item rectangles; pointer functions scale points taken from them.
QRectF windowFrame(const RunningApp &app, const QString &window)
{
    for (const QJsonValue &each : app.windows()) {
        const QJsonObject o = each.toObject();
        if (o.value("name").toString() == window)
            return QRectF(o.value("x").toDouble(), o.value("y").toDouble(), o.value("w").toDouble(), o.value("h").toDouble());
    }
    return {};
}

// Each step waits for the one before to show on the screen, and the message returned tells which
// did not. The row's text must equal `folder` exactly, so a full path does not match a row that
// shows only the last name.
QString chooseFolderInDialog(const RunningApp &app, const XDesktop &desktop, const QString &folder)
{
    const auto list = app.waitForName(QStringLiteral("fileChooserList"));
    if (!list)
        return QStringLiteral("the folder chooser did not open");
    // The folder's row in the chooser's list, not another item with that text on the screen.
    const auto row = app.waitFor([&]() -> std::optional<ProbeItem> {
        // The list's rectangle was taken once, above; that holds because waitForName returned it
        // only after it had stopped moving.
        for (const ProbeItem &item : app.items())
            if (item.text == folder && list->rect.contains(item.centre()))
                return item;
        return std::nullopt;
    });
    if (!row)
        return QStringLiteral("the chooser does not list ") + folder;
    desktop.click(row->centre());
    if (!clickNamed(app, desktop, QStringLiteral("fileChooserOpen")))
        return QStringLiteral("the folder chooser has no Open button");
    if (!app.waitUntilGone(QStringLiteral("fileChooserList")))
        return QStringLiteral("the folder chooser stayed open");
    return {};
}

} // namespace halvern::test
