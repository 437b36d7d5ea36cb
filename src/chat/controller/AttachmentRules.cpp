/*
 * Decides which names and types may be attached, derives names, extensions and MIME types, and
 * builds the error texts shown to the user. The functions work on names and values alone and open
 * no attachment.
 */
#include "AttachmentRules.h"

#include "model/values/ChatAttachment.h"
#include "platform/i18n/Localization.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

namespace halvern::AttachmentRules {

const QStringList &textAttachmentExtensions()
{
    return ChatAttachment::textExtensions();
}

QString mimeTypeForName(const QString &name)
{
    static const QString fallback = QStringLiteral("application/octet-stream");
    // Without this check the MIME database could still match a whole name such as "Makefile"; here
    // a type comes from an extension alone.
    if (QFileInfo(name).suffix().isEmpty())
        return fallback;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return fallback;
    return type.name();
}

bool isAcceptedFile(const QString &name, const QString &mimeType)
{
    // Lower-casing lets "REPORT.PDF" pass. A matching extension is enough, whatever the MIME type
    // says.
    const QString extension = QFileInfo(name).suffix().toLower();
    return extension == u"pdf" || textAttachmentExtensions().contains(extension)
           || mimeType.startsWith(QStringLiteral("text/"));
}

QString imageName(const QDateTime &now, const QString &suffix)
{
    // The resolution is one second: 100 seconds after the epoch gives "IMG-100.jpg", and a second
    // image within that second gets the same name.
    return QStringLiteral("IMG-%1.%2").arg(now.toSecsSinceEpoch()).arg(suffix);
}

QString fileExtension(const QString &name)
{
    // The part after the last point, as a path extension: "archive.tar.gz" gives "gz".
    const QString extension = QFileInfo(name).suffix();
    // The case is kept: "Report.PDF" gives "PDF", while "notes" and "notes." give "dat".
    return extension.isEmpty() ? QStringLiteral("dat") : extension;
}

QString tooLargeMessage()
{
    const QLocale locale(currentLanguageCode());
    // Derived from the limit, so the text follows a change of it. SI units count in thousands, so
    // 20971520 bytes read as 21 MB.
    const QString size = locale.formattedDataSize(maxBytes, 0, QLocale::DataSizeSIFormat);
    return localizedFormat(QStringLiteral("chat.attach.error.tooLarge"), {size});
}

QString unreadableMessage(const QString &name)
{
    return localizedFormat(QStringLiteral("chat.attach.error.unreadable"), {name});
}

QString unsupportedFileMessage(const QString &name)
{
    return localizedFormat(QStringLiteral("chat.attach.error.unsupportedFile"), {name});
}

QString folderNeedsCodeModeMessage(const QString &folderName)
{
    return localizedFormat(QStringLiteral("chat.attach.error.folderUseCodeMode"), {folderName});
}

QString notSupportedMessage()
{
    return localized(QStringLiteral("chat.attach.error.notSupported"));
}

} // namespace halvern::AttachmentRules
