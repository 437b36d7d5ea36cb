#include "platform/files/MediaSignature.h"

namespace halvern {

namespace {

bool hasAt(const QByteArray &head, qsizetype at, const char *bytes, qsizetype size)
{
    return head.size() >= at + size && head.mid(at, size) == QByteArray::fromRawData(bytes, size);
}

// ISO base media files (MP4, QuickTime) start with a box whose type is at bytes 4–7.
std::optional<QString> isoMediaExtension(const QByteArray &head)
{
    if (hasAt(head, 4, "ftyp", 4))
        return hasAt(head, 8, "qt  ", 4) ? QStringLiteral("mov") : QStringLiteral("mp4");
    // Older QuickTime files open with a movie, data or padding box instead.
    for (const char *box : {"moov", "mdat", "wide", "free", "skip"})
        if (hasAt(head, 4, box, 4))
            return QStringLiteral("mov");
    return std::nullopt;
}

} // namespace

std::optional<QString> mediaExtensionOfContent(const QByteArray &head)
{
    if (hasAt(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return QStringLiteral("png");
    if (hasAt(head, 0, "\xff\xd8\xff", 3))
        return QStringLiteral("jpg");
    if (hasAt(head, 0, "GIF87a", 6) || hasAt(head, 0, "GIF89a", 6))
        return QStringLiteral("gif");
    if (hasAt(head, 0, "RIFF", 4) && hasAt(head, 8, "WEBP", 4))
        return QStringLiteral("webp");
    if (hasAt(head, 0, "\x1a\x45\xdf\xa3", 4))
        return QStringLiteral("webm");
    return isoMediaExtension(head);
}

} // namespace halvern
