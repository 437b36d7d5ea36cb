#pragma once

#include <QFile>
#include <QRegularExpression>

namespace halvern::bench {

// The process's resident memory in KiB, from /proc/self/status.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

} // namespace halvern::bench
