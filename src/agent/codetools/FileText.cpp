/*
 * Reads files and prepares their text for the file tools. readRegularFile opens a path once and
 * makes its checks on that open descriptor, reporting a status instead of throwing. The decoders
 * turn bytes into text either with replacements or strictly, and the remaining helpers detect
 * binary data, shorten text and word system errors.
 */
#include "agent/codetools/FileText.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::CodeTools {

QString decodeUtf8Lossy(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    // Stateless makes a multi-byte sequence cut off at the end of the data count as an error
    // instead of being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // Qt's decode() does its work on conversion to QString. The result must therefore be stored as
    // a QString before hasError() is asked; with `auto` nothing would have been decoded yet.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool looksBinary(const QByteArray &bytes)
{
    // For empty input the probe is 0, so an empty file counts as text.
    const qsizetype probe = qMin(bytes.size(), kBinaryProbeBytes);
    return probe > 0 && std::memchr(bytes.constData(), 0, size_t(probe)) != nullptr;
}

QString truncateCharacters(const QString &text, int maxCharacters)
{
    // A text of at most maxCharacters UTF-16 units cannot hold more characters than that.
    if (text.size() <= maxCharacters)
        return text;
    // Grapheme boundaries keep a letter and its combining accent together. With a limit of 3,
    // "abcde" stops at position 3 and becomes "abc…".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text; // fewer characters than the limit
        position = next;
        ++count;
    }
    // The limit may be reached exactly at the end, when the text has more UTF-16 units than
    // characters. Nothing is cut then, so no ellipsis is added.
    if (position >= text.size())
        return text;
    return text.left(position) + QChar(0x2026);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray &out, int *errnoOut)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must never wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, which is
    // reported as notRegular.
    if (fd < 0) {
        if (errnoOut)
            *errnoOut = errno;
        return errno == ENOENT ? ReadStatus::missing : (errno == ELOOP ? ReadStatus::notRegular : ReadStatus::failed);
    }
    struct stat st {};
    // fstat asks about the open descriptor, so the type and size belong to the file that is read
    // below, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        if (errnoOut)
            *errnoOut = errno;
        ::close(fd);
        return ReadStatus::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::notRegular;
    }
    // A file of exactly maxBytes is accepted. This refusal and the one above leave errnoOut
    // untouched, so callers should initialise it.
    if (maxBytes >= 0 && st.st_size > maxBytes) {
        ::close(fd);
        return ReadStatus::tooLarge;
    }
    // `out` is cleared only from here on: earlier returns leave its old content, and a later
    // failure leaves a partial read. Use it only when the status is ok.
    out.clear();
    out.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errnoOut)
                *errnoOut = errno;
            ::close(fd);
            return ReadStatus::failed;
        }
        if (n == 0)
            break;
        out.append(buffer, n);
        // A file that grows while it is read is still held to the limit.
        if (maxBytes >= 0 && out.size() > maxBytes) {
            ::close(fd);
            return ReadStatus::tooLarge;
        }
    }
    ::close(fd);
    return ReadStatus::ok;
}

} // namespace halvern::CodeTools
