/*
 * Keeps captured log lines in state shared by the whole process: the constructor empties it and
 * installs the handler, the handler appends under the mutex, and the destructor puts the previous
 * handler back. The lines themselves stay until the next capture or clear().
 */
#include "platform/log/LogCapture.h"

#include <QMutex>

namespace halvern {

namespace {
QMutex g_mutex;
QList<LogCapture::Line> g_lines;
QtMessageHandler g_previous = nullptr;
bool g_active = false;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_active)
            g_lines.append({type, QString::fromUtf8(context.category ? context.category : ""), message});
    }
    // The lock ended with the inner block, so a slow previous handler does not hold up lines() or
    // clear().
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_active = true;
    g_previous = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_active = false;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList out;
    for (const auto &line : lines())
        if (line.category == category)
            out << line.message;
    return out;
}

bool LogCapture::contains(const QString &category, const QString &message) const
{
    return messages(category).contains(message);
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace halvern
