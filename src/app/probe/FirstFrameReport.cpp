#include "app/probe/FirstFrameReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

namespace halvern {

namespace {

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
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 0));
    return row && row->isVisible();
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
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
    const bool quit = mode == "quit";
    // Shared with the calls already queued: frames swapped before the first call runs queue more.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, quit, connection] {
        if (!*connection)
            return;
        // Content arriving schedules a frame of its own; earlier frames are not counted.
        if (!showsContent(window))
            return;
        QObject::disconnect(*connection);
        std::fprintf(stderr, "halvern-first-frame rss_kb=%ld\n", residentKilobytes());
        std::fflush(stderr);
        if (quit)
            QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

} // namespace halvern
