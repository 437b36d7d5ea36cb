/*
 * Answers one-line text commands on a local socket about the running interface: what windows and
 * items show, images of windows, scrolling, heap use, and input and frame timing. It starts only
 * when an environment variable gives the socket's name. Each connection feeds one dispatcher,
 * which reads whole lines and writes a reply for each in the order received. The input recorder
 * runs from the start, so it can report inputs that came before the first question, while the
 * frame watcher is made when first needed.
 */
#include "UiProbe.h"
#include "FrameWatch.h"

#include "InputLatency.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

#include <malloc.h>

#include <algorithm>

namespace halvern {

namespace {

constexpr auto probeVariable = "HALVERN_UI_PROBE";

void describeItems(QQuickItem *item, const QString &window, QJsonArray &out)
{
    // Opacity applies to a whole subtree, so the children of a nearly transparent item are left
    // out with it.
    if (!item->isVisible() || item->opacity() <= 0.001)
        return;
    const QString name = item->objectName();
    const QVariant text = item->property("text");
    const QString shownText = text.typeId() == QMetaType::QString ? text.toString() : QString();
    // An item with neither name nor text gets no entry, but its children are still visited.
    if (!name.isEmpty() || !shownText.isEmpty()) {
        const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
        // Mapping both corners gives the size as it appears on the screen: an item 100 wide under
        // a scale of 2 reports w as 200.
        const QPointF bottomRight = item->mapToGlobal(QPointF(item->width(), item->height()));
        QJsonObject entry{{"name", name},
                          {"text", shownText},
                          {"type", QString::fromLatin1(item->metaObject()->className())},
                          {"window", window},
                          {"x", topLeft.x()},
                          {"y", topLeft.y()},
                          {"w", bottomRight.x() - topLeft.x()},
                          {"h", bottomRight.y() - topLeft.y()},
                          {"enabled", item->isEnabled()},
                          {"focus", item->hasActiveFocus()}};
        // Items without this property get no "checked" field, which tells them apart from
        // unchecked ones.
        const QVariant checked = item->property("checked");
        if (checked.isValid())
            entry.insert("checked", checked.toBool());
        const QVariant color = item->property("color");
        // The name has the form #rrggbb, so the colour's alpha is not reported.
        if (color.typeId() == QMetaType::QColor)
            entry.insert("color", color.value<QColor>().name());
        out.append(entry);
    }
    for (QQuickItem *child : item->childItems())
        describeItems(child, window, out);
}

// The items of the visible windows go into one flat list, parents before their children, each
// entry tagged with its window's name.
QJsonObject snapshot()
{
    QJsonArray windows;
    QJsonArray items;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->isVisible())
            continue;
        const QRect frame = quick->geometry();
        windows.append(QJsonObject{{"name", quick->objectName()},
                                   {"title", quick->title()},
                                   {"active", quick->isActive()},
                                   {"x", frame.x()},
                                   {"y", frame.y()},
                                   {"w", frame.width()},
                                   {"h", frame.height()}});
        describeItems(quick->contentItem(), quick->objectName(), items);
    }
    return QJsonObject{{"windows", windows}, {"items", items}};
}

// The first visible window of that name is taken; the result is false when there is none or the
// image cannot be saved.
bool grab(const QString &windowName, const QString &file)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && quick->objectName() == windowName)
            return quick->grabWindow().save(file, "PNG");
    }
    return false;
}

// Moves the shown flickable named `name` by `pixels` (up when negative), within its content, as
// a long scroll of the wheel does; "at the top" or "at the end" once it cannot go further.
QQuickItem *shownItemNamed(QQuickItem *item, const QString &name)
{
    // The first match in tree order wins, a parent before its children. Unlike describeItems(),
    // this does not look at opacity.
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownItemNamed(child, name))
            return found;
    return nullptr;
}

QByteArray scrollBy(const QString &name, qreal pixels)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        QQuickItem *item = quick && quick->isVisible() ? shownItemNamed(quick->contentItem(), name) : nullptr;
        // The test by class name also accepts types derived from Flickable, such as ListView. If
        // the match in this window is something else, the next window is tried.
        if (!item || !item->inherits("QQuickFlickable"))
            continue;
        // With originY 0, no margins, contentHeight 1000 and height 400, contentY may run from 0
        // to 600. From 550, a move by 100 stops at 600 and replies "ok"; the same command again
        // changes nothing and replies "at the end".
        const qreal top = item->property("originY").toReal() - item->property("topMargin").toReal();
        const qreal end = item->property("originY").toReal() + item->property("contentHeight").toReal()
            + item->property("bottomMargin").toReal() - item->height();
        const qreal from = item->property("contentY").toReal();
        // Content shorter than the view makes end smaller than top, for example -100 against 0,
        // and std::clamp requires its lower bound not to exceed the upper one.
        const qreal to = std::clamp(from + pixels, top, std::max(top, end));
        item->setProperty("contentY", to);
        if (to == from)
            return pixels < 0 ? "at the top" : "at the end";
        return "ok";
    }
    return "failed";
}

} // namespace

void UiProbe::startIfAsked(QObject *parent)
{
    const QString name = qEnvironmentVariable(probeVariable);
    if (name.isEmpty())
        return;
    auto *probe = new UiProbe(parent);
    if (!probe->listen(name)) {
        qWarning("The UI probe could not listen on %s.", qPrintable(name));
        delete probe;
    }
}

UiProbe::UiProbe(QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_latency(new InputLatency(this))
{
}

bool UiProbe::listen(const QString &name)
{
    // The option limits the socket to the same user and must be set before listen() to take
    // effect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // The server owns its sockets, so without this a closed connection would stay in
            // memory as long as the server does.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    return true;
}

// Frames swapped before the first timing command are not counted, since the watcher follows
// windows only once it exists.
FrameWatch *UiProbe::frameWatch()
{
    // Made on the first timing question: a test that only looks at items costs no frame work.
    if (!m_frames)
        m_frames = new FrameWatch(this);
    return m_frames;
}

void UiProbe::answer(QLocalSocket *socket)
{
    // One signal may bring several commands or part of one; an unfinished line stays buffered
    // until the rest arrives.
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        QByteArray reply;
        if (line == QLatin1String("items")) {
            reply = QJsonDocument(snapshot()).toJson(QJsonDocument::Compact);
        } else if (line == QLatin1String("latency")) {
            reply = QJsonDocument(QJsonObject{{"inputs", m_latency->report()}}).toJson(QJsonDocument::Compact);
        } else if (line.startsWith(QLatin1String("grab "))) {
            // Exactly three parts are required, so neither the window's name nor the file path may
            // contain a space.
            const QStringList parts = line.split(u' ');
            reply = parts.size() == 3 && grab(parts.at(1), parts.at(2)) ? "ok" : "failed";
        } else if (line.startsWith(QLatin1String("scrollby "))) {
            reply = scrollBy(line.section(u' ', 1, 1), line.section(u' ', 2, 2).toDouble());
        } else if (line == QLatin1String("heap")) {
            // What the allocator holds in use, without what it keeps free.
            const struct mallinfo2 info = mallinfo2();
            // The first figure leaves out large blocks that the allocator maps on their own, so
            // their bytes are added from the second.
            reply = QByteArray::number(qulonglong(info.uordblks + info.hblkhd));
        } else if (line == QLatin1String("frames")) {
            reply = frameWatch()->report();
        } else if (line.startsWith(QLatin1String("watchtext "))) {
            // Everything after the first space is the text, spaces included: "watchtext see you
            // soon" looks for "see you soon".
            frameWatch()->watchText(line.section(u' ', 1));
            reply = "ok";
        } else if (line.startsWith(QLatin1String("watch "))) {
            frameWatch()->watch(line.section(u' ', 1));
            reply = "ok";
        } else {
            reply = "unknown";
        }
        // Compact JSON escapes line breaks inside strings, so the added newline marks the end of
        // the reply.
        socket->write(reply + '\n');
    }
}

} // namespace halvern
