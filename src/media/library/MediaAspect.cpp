/*
 * Works out width divided by height for a picture or video and limits it to the shared minimum and
 * maximum. No value means that the size could not be found.
 */
#include "media/library/MediaAspect.h"

#include "media/library/MediaDetailModel.h"
#include "model/media/MediaFolder.h"

#include <QImageReader>

#include <algorithm>

namespace halvern {

std::optional<double> pictureAspectRatio(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    // Taken from the file's header where the format allows, without decoding the picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.height() <= 0 || size.width() <= 0)
        return std::nullopt;
    // Orientations 5 to 8 all turn the picture by a quarter.
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // A picture stored as 4000 by 3000 with a quarter turn gives 3000 / 4000 = 0.75.
    return quarterTurn ? double(size.height()) / size.width() : double(size.width()) / size.height();
}

std::optional<double> mediaAspectRatio(const QString &location, bool isVideo)
{
    const std::optional<QUrl> url = resolveMediaURL(location);
    // Only local files are measured.
    if (!url || !url->isLocalFile())
        return std::nullopt;
    const std::optional<double> ratio =
        isVideo ? MediaDetailModel::videoAspectRatio(*url) : pictureAspectRatio(url->toLocalFile());
    if (!ratio)
        return std::nullopt;
    return std::clamp(*ratio, minimumMediaAspect, maximumMediaAspect);
}

} // namespace halvern
