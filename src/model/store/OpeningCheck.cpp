/*
 * Judges from file sizes and the SQLite header, without opening the database, whether a store
 * needs a full page check. The log is looked at first, and the header is read only when the log is
 * absent or empty.
 */
#include "model/store/OpeningCheck.h"

#include <QFile>
#include <QFileInfo>

namespace halvern {

namespace {

quint32 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint32 value = 0;
    // Bytes 0x10 0x00 give 16, then 16 * 256 + 0 = 4096. The uchar cast keeps bytes from 0x80 up
    // from being sign-extended.
    for (int i = 0; i < size; ++i)
        value = (value << 8) | uchar(bytes[at + i]);
    return value;
}

} // namespace

StoreFileHeader StoreFileHeader::read(const QString &path)
{
    StoreFileHeader header;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return header;
    header.present = true;
    const QByteArray bytes = file.read(100);
    header.empty = bytes.isEmpty() && file.atEnd();
    header.database = bytes.startsWith(QByteArray("SQLite format 3\0", 16));
    if (!header.database || bytes.size() < 100)
        return header;
    // The page size is stored in two bytes; 1 stands for 65,536.
    const quint32 storedPageSize = bigEndian(bytes, 16, 2);
    const quint32 pageSize = storedPageSize == 1 ? 65536 : storedPageSize;
    const quint32 changeCounter = bigEndian(bytes, 24, 4);
    const quint32 pageCount = bigEndian(bytes, 28, 4);
    const quint32 validFor = bigEndian(bytes, 92, 4);
    // The page count holds only if it was written at the current change counter; otherwise
    // recordedSize stays -1.
    if (pageSize >= 512 && pageCount != 0 && validFor == changeCounter)
        header.recordedSize = qint64(pageSize) * pageCount;
    return header;
}

bool wantsFullCheckAtOpening(const QString &path)
{
    const QFileInfo store(path);
    // A new store has nothing to check; an unreadable one fails when it opens.
    if (!store.exists() || store.size() == 0)
        return false;
    const QFileInfo log(path + QStringLiteral("-wal"));
    if (log.exists() && log.size() > 0)
        return true;
    const qint64 recorded = StoreFileHeader::read(path).recordedSize;
    // Ten pages of 4096 record 40,960 bytes, so a file of 36,864 is checked; a longer file is not.
    return recorded < 0 || store.size() < recorded;
}

} // namespace halvern
