/*
 * Waits for the first swapped frame in which the main window shows real content, then prints the
 * resident memory on standard error, with a census of the items before it and a quit after it if
 * asked. Without the environment variable no signal is connected. The frame handler tests the item
 * tree after each swap and disconnects itself once the test passes, so the report is printed once.
 */
#include "app/probe/FirstFrameReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace halvern {

namespace {

// Depth-first search that skips the whole subtree of an invisible item; null when no visible item
// has the name.
QQuickItem *findVisible(QQuickItem *item, const char *name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == QLatin1StringView(name))
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}

// The window shows what a user waits for: rows of the chat list, or the welcome gate.
bool showsContent(QQuickWindow *window)
{
    if (findVisible(window->contentItem(), "welcomeMascot"))
        return true;
    QQuickItem *list = findVisible(window->contentItem(), "conversationList");
    if (!list || list->property("count").toInt() <= 0)
        return false;
    // A count above zero does not prove that a row has been built: the view gives null for an
    // index without an item, and row stays null if the call fails.
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 0));
    return row && row->isVisible();
}

// The items of the window by type, all and visible, for finding what a first frame is built from.
void countItems(QQuickItem *item, bool shown, QMap<QString, QPair<int, int>> &counts)
{
    shown = shown && item->isVisible();
    QString type = QString::fromLatin1(item->metaObject()->className());
    // The QML engine adds a suffix to the types it makes; cutting it off lets Row_QMLTYPE_3 and
    // Row_QMLTYPE_7 count as one Row.
    type.truncate(type.indexOf(QLatin1String("_QML")) >= 0 ? type.indexOf(QLatin1String("_QML")) : type.size());
    auto &count = counts[type];
    ++count.first;
    count.second += shown ? 1 : 0;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        countItems(child, shown, counts);
}

void printCensus(QQuickWindow *window)
{
    QMap<QString, QPair<int, int>> counts;
    countItems(window->contentItem(), true, counts);
    int all = 0;
    int shown = 0;
    QList<QPair<int, QString>> order;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        all += it->first;
        shown += it->second;
        order.append({it->first, it.key()});
    }
    // Pairs compare by count first and by name on a tie, so the most numerous types are printed
    // first.
    std::sort(order.begin(), order.end(), std::greater<>());
    std::fprintf(stderr, "halvern-first-frame items=%d visible=%d\n", all, shown);
    for (const auto &[count, type] : order)
        std::fprintf(stderr, "  %5d %5d %s\n", count, counts[type].second, qPrintable(type));
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line "VmRSS:   51200 kB" loses its six-character label and is trimmed and split, which
    // leaves 51200.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

void reportFirstFrameIfAsked(QObject *mainWindow)
{
    const QByteArray mode = qgetenv("HALVERN_FIRST_FRAME_REPORT");
    if (mode.isEmpty())
        return;
    auto *window = qobject_cast<QQuickWindow *>(mainWindow);
    if (!window)
        return;
    // Any other value that is not empty, such as "1", prints the memory line and lets the
    // application run on.
    const bool quit = mode == "quit" || mode == "census";
    const bool census = mode == "census";
    // Shared with the calls already queued: frames swapped before the first call runs queue more.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, quit, census, connection] {
        // The queued connection runs this on the window's thread, even when a render thread
        // swapped the frame, so the items are read where they live.
        if (!*connection)
            return;
        // Content arriving schedules a frame of its own; earlier frames are not counted.
        if (!showsContent(window))
            return;
        QObject::disconnect(*connection);
        if (census)
            printCensus(window);
        std::fprintf(stderr, "halvern-first-frame rss_kb=%ld\n", residentKilobytes());
        std::fflush(stderr);
        if (quit)
            QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

} // namespace halvern
