#include "model/store/OpeningCheck.h"

#include <QFile>
#include <QFileInfo>

namespace halvern {

namespace {

quint32 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | uchar(bytes[at + i]);
    return value;
}

// The header's own size of the store in bytes, or -1 where the header does not vouch for it
// (a file written before SQLite kept it, or changed by a writer that did not).
qint64 sizeInHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return -1;
    // The page size is stored in two bytes; 1 stands for 65,536.
    const quint32 pageSize = bigEndian(header, 16, 2) == 1 ? 65536 : bigEndian(header, 16, 2);
    const quint32 changeCounter = bigEndian(header, 24, 4);
    const quint32 pageCount = bigEndian(header, 28, 4);
    const quint32 validFor = bigEndian(header, 92, 4);
    if (pageSize < 512 || pageCount == 0 || validFor != changeCounter)
        return -1;
    return qint64(pageSize) * pageCount;
}

} // namespace

bool wantsFullCheckAtOpening(const QString &path)
{
    const QFileInfo store(path);
    // A new store has nothing to check; an unreadable one fails when it opens.
    if (!store.exists() || store.size() == 0)
        return false;
    const QFileInfo log(path + QStringLiteral("-wal"));
    if (log.exists() && log.size() > 0)
        return true;
    const qint64 recorded = sizeInHeader(path);
    return recorded < 0 || store.size() < recorded;
}

} // namespace halvern
