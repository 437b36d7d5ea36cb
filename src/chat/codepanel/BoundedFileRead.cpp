/*
 * Reads one regular file through a raw descriptor in pieces, keeping its bytes up to a bound and
 * hashing them when asked. The path is looked at, opened, then checked again on the descriptor; a
 * cached hash for that state can end the work before any read. The loop feeds digest and buffer
 * from the same piece, and a fresh hash enters the cache only if the file's size and times held
 * still.
 */
#include "BoundedFileRead.h"

#include "FileHashCache.h"

#include "agent/codetools/FileChangeStore.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern {

namespace {

constexpr qsizetype kPieceBytes = 256 * 1024;

bool isRegular(const struct stat &st)
{
    return S_ISREG(st.st_mode);
}

} // namespace

BoundedFileRead readBoundedFile(const QString &path, qint64 maxBytes, bool hash, const CancelToken *cancel)
{
    BoundedFileRead result;
    const QByteArray native = QFile::encodeName(path);
    // Look before opening: opening some devices has effects of its own.
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !isRegular(st))
        return result;
    // Non-blocking, so a FIFO swapped in after the look cannot hold the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return result;
    // The path may name another file by now, so the type is checked on the descriptor itself; from
    // here on `st` describes the file that is read.
    if (::fstat(fd, &st) != 0 || !isRegular(st)) {
        ::close(fd);
        return result;
    }
    std::optional<QString> knownHash = hash ? FileHashCache::lookup(path, st) : std::nullopt;
    if (knownHash && st.st_size > maxBytes) {
        ::close(fd);
        result.present = true;
        result.sha256Hex = *knownHash;
        return result;
    }
    const bool hashing = hash && !knownHash;

    QCryptographicHash digest(QCryptographicHash::Sha256);
    QByteArray kept;
    bool keeping = true;
    if (st.st_size > 0 && st.st_size <= maxBytes)
        kept.reserve(qsizetype(st.st_size));
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (cancel && cancel->isCancelled()) {
            ::close(fd);
            return BoundedFileRead{};
        }
        const ssize_t n = ::read(fd, piece.data(), size_t(piece.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return BoundedFileRead{};
        }
        if (n == 0)
            break;
        total += n;
        if (hashing)
            digest.addData(QByteArrayView(piece.constData(), n));
        // The bound is held against the bytes really read, since the file may grow after the size
        // was taken. With a bound of 10, a total of 10 is kept and 11 drops the buffer.
        if (keeping && total > maxBytes) {
            keeping = false;
            kept = QByteArray();
            if (!hashing)
                break; // nothing more is needed from this file
        }
        if (keeping)
            kept.append(piece.constData(), n);
    }
    // Kept only when the file did not change while it was read.
    struct stat after {};
    // The change time is compared too, because a modification time can be set back after a write.
    const bool unchanged = ::fstat(fd, &after) == 0 && after.st_size == st.st_size && after.st_mtim.tv_sec == st.st_mtim.tv_sec
        && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec && after.st_ctim.tv_sec == st.st_ctim.tv_sec
        && after.st_ctim.tv_nsec == st.st_ctim.tv_nsec;
    ::close(fd);
    result.present = true;
    if (keeping)
        result.bytes = std::move(kept);
    if (knownHash) {
        result.sha256Hex = *knownHash;
    } else if (hash) {
        result.sha256Hex = hexByteStrings(digest.result()).join(QString());
        if (unchanged)
            FileHashCache::store(path, st, result.sha256Hex);
    }
    return result;
}

} // namespace halvern
