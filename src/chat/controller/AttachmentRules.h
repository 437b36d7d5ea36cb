#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace halvern {

// What the chat takes as an attachment, and the limits it keeps.
namespace AttachmentRules {

inline constexpr qint64 maxBytes = 20971520; // 20 MiB; one byte more is refused
inline constexpr int maxPending = 4;
inline constexpr int maxImageDimension = 1600;
inline constexpr int jpegQuality = 85;

// The fifteen lower-case extensions whose files count as text.
const QStringList &textAttachmentExtensions();

// The MIME type the extension of `name` names, or "application/octet-stream".
QString mimeTypeForName(const QString &name);

// Whether a file that is not an image may be attached: a PDF, a listed text extension (any
// case) or a "text/" type.
bool isAcceptedFile(const QString &name, const QString &mimeType);

// "IMG-" and the whole seconds since 1970 at `now`, then "." and `suffix`.
QString imageName(const QDateTime &now, const QString &suffix = QStringLiteral("jpg"));

// The extension a sent attachment's file gets: that of `name`, or "dat" when it has none.
QString fileExtension(const QString &name);

// The localised error texts of the attachment pipeline.
QString tooLargeMessage();
QString unreadableMessage(const QString &name);
QString unsupportedFileMessage(const QString &name);
QString folderNeedsCodeModeMessage(const QString &folderName);
QString notSupportedMessage();

} // namespace AttachmentRules

} // namespace halvern
