/*
 * Reads attachment bytes from disk under a size limit and turns image bytes into a JPEG of bounded
 * size. The two jobs share no state: one takes a path and reports an outcome, the other takes
 * bytes and gives back bytes with a matching type and suffix. Expected failures come back as
 * values, an outcome or an empty optional.
 */
#include "AttachmentReading.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::AttachmentReading {

namespace {

// Closes the descriptor on whichever return path is taken; -1 means there is nothing to close.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

FileRead readRegularFile(const QString &path, qint64 limit)
{
    FileRead result;
    // Non-blocking, so opening a FIFO without a writer cannot hang; the type is checked on the
    // opened descriptor, so a path swapped after any earlier look is still caught.
    FileDescriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        return result;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return result;
    // Spares the buffer and the reading when the size is already known to be too large; the loop
    // below catches a file that grows afterwards.
    if (info.st_size > limit) {
        result.outcome = FileRead::Outcome::tooLarge;
        return result;
    }
    QByteArray data;
    // The extra byte tells a full file from an oversized one. With a limit of 10 the buffer holds
    // 11: a total of 10 is accepted, a total of 11 is too large.
    data.resize(qsizetype(limit + 1));
    qint64 total = 0;
    while (total < limit + 1) {
        const ssize_t n = ::read(file.fd, data.data() + total, size_t(limit + 1 - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return result;
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit) {
        result.outcome = FileRead::Outcome::tooLarge;
        return result;
    }
    // The buffer was sized for the limit, so a small file gives the spare memory back here.
    data.truncate(qsizetype(total));
    data.squeeze();
    result.outcome = FileRead::Outcome::read;
    result.data = std::move(data);
    return result;
}

namespace {

QSize boundedSize(const QSize &size, int maxDimension)
{
    const int longer = qMax(size.width(), size.height());
    if (longer <= maxDimension)
        return size;
    // With a bound of 1600, 4000x3000 scales by 0.4 to 1600x1200. A 5000x1 strip scales by 0.32,
    // its height rounds to 0 and is raised to 1, since an image without height would be empty.
    const double scale = double(maxDimension) / longer;
    return QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
}

PreparedImage asReceived(const QByteArray &data)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(data);
    QString suffix = type.preferredSuffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("dat");
    return PreparedImage{data, type.name(), suffix};
}

} // namespace

std::optional<PreparedImage> prepareImage(const QByteArray &data, int maxDimension, int quality,
                                          const QByteArray &encoder)
{
    QBuffer input;
    input.setData(data);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Applies the orientation stored in the file to the pixels, so the size measured below is the
    // upright one and the new JPEG needs no orientation mark.
    reader.setAutoTransform(true);
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;

    const QSize target = boundedSize(decoded.size(), maxDimension);
    const QImage scaled = target == decoded.size()
                              ? decoded
                              : decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha: transparent areas go on white, as a page would show them.
    QImage opaque(scaled.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, scaled);
    }

    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, encoder);
    writer.setQuality(quality);
    if (!writer.write(opaque) || encoded.isEmpty())
        return asReceived(data);
    return PreparedImage{encoded, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
}

} // namespace halvern::AttachmentReading
