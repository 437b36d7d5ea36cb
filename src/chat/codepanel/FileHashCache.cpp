#include "FileHashCache.h"

#include <QHash>
#include <QMutex>

namespace halvern::FileHashCache {

namespace {

struct Known {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    QString sha256Hex;
};

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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
        || it->modifiedNs != modifiedNs(st))
        return std::nullopt;
    return it->sha256Hex;
}

void store(const QString &path, const struct stat &st, const QString &sha256Hex)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    // Dropping the lot is cheap to rebuild: one more hash per file.
    if (t.files.size() >= kMaxFiles && !t.files.contains(path))
        t.files.clear();
    t.files.insert(path, Known{st.st_dev, st.st_ino, st.st_size, modifiedNs(st), sha256Hex});
}

void clear()
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    t.files.clear();
}

} // namespace halvern::FileHashCache
