/*
 * Reads a picked picture into memory under a size limit and words the two ways this can fail.
 * readPictureFile throws at the first check that fails, and the error's case selects its text.
 */
#include "ui/images/PictureFile.h"

#include "platform/i18n/Localization.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace halvern {

QString PictureFileError::localizedDescription() const
{
    // SI units count in powers of ten, so the limit of 67,108,864 bytes reads as 67 MB in English.
    if (m_case == Case::tooLarge)
        return localizedFormat(QStringLiteral("picture.error.tooLarge"),
                               {QLocale().formattedDataSize(maxPictureFileBytes, 0, QLocale::DataSizeSIFormat)});
    return localized(QStringLiteral("picture.error.unreadable"));
}

QByteArray readPictureFile(const QString &path, qint64 limit)
{
    using Case = PictureFileError::Case;
    const QFileInfo info(path);
    if (!info.isFile())
        throw PictureFileError(Case::unreadable);
    if (info.size() > limit)
        throw PictureFileError(Case::tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PictureFileError(Case::unreadable);
    // Read at most one byte past the limit: a file that grew since the check is still caught.
    const QByteArray bytes = file.read(std::min(limit, info.size()) + 1);
    // An empty file opens and reads without error, yet holds no picture, so it counts as
    // unreadable.
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        throw PictureFileError(Case::unreadable);
    if (bytes.size() > limit)
        throw PictureFileError(Case::tooLarge);
    return bytes;
}

} // namespace halvern
