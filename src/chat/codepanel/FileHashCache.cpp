#include "FileHashCache.h"

#include <QHash>
#include <QMutex>

#include <ctime>

namespace halvern::FileHashCache {

namespace {

struct Known {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    QString sha256Hex;
};

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

qint64 modifiedNs(const struct stat &st)
{
    return nanoseconds(st.st_mtim);
}

// Anyone may set a file's modification time back; its change time follows every write and
// every change of the other times, and only the clock sets it.
qint64 changedNs(const struct stat &st)
{
    return nanoseconds(st.st_ctim);
}

// The kernel stamps files from a clock that ticks every few milliseconds: a write in the same
// tick as the read would leave the change time as it was, so a file changed that recently is
// hashed again next time rather than kept.
constexpr qint64 racyWindowNs = 50 * 1000 * 1000;

bool changedTooRecently(const struct stat &st)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now) - changedNs(st) < racyWindowNs;
}

struct Table {
    QMutex mutex;
    QHash<QString, Known> files;
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

std::optional<QString> lookup(const QString &path, const struct stat &st)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    const auto it = t.files.constFind(path);
    if (it == t.files.cend() || it->device != st.st_dev || it->inode != st.st_ino || it->size != st.st_size
        || it->modifiedNs != modifiedNs(st) || it->changedNs != changedNs(st))
        return std::nullopt;
    return it->sha256Hex;
}

void store(const QString &path, const struct stat &st, const QString &sha256Hex)
{
    if (changedTooRecently(st))
        return;
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    // Dropping the lot is cheap to rebuild: one more hash per file.
    if (t.files.size() >= kMaxFiles && !t.files.contains(path))
        t.files.clear();
    t.files.insert(path, Known{st.st_dev, st.st_ino, st.st_size, modifiedNs(st), changedNs(st), sha256Hex});
}

void clear()
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    t.files.clear();
}

} // namespace halvern::FileHashCache
