/*
 * Answers QML image requests from the avatar cache by turning the id back into a cache key. It
 * never loads anything itself: a picture must already be in the cache, put there by
 * RoleplayAvatar's decoding, or the request gets an empty image. The cached picture stays as
 * decoded, and each request draws its own round copy.
 */
#include "RoleplayAvatarImageProvider.h"

#include "RoleplayAvatar.h"
#include "RoleplayAvatarLoader.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

namespace halvern {

RoleplayAvatarImageProvider::RoleplayAvatarImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage RoleplayAvatarImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const auto picture = RoleplayAvatar::avatarCache().find(RoleplayAvatarLoader::cacheKeyOfPictureID(id));
    if (!picture) {
        if (size)
            *size = QSize();
        return {};
    }
    // Without a requested width the circle takes the picture's shorter side, so nothing is
    // enlarged.
    const int side = requestedSize.width() > 0 ? requestedSize.width()
                                               : std::min(picture->width(), picture->height());
    QImage round = roundPicture(*picture, side);
    if (size)
        *size = round.size();
    return round;
}

void RoleplayAvatarImageProvider::installIn(QQmlEngine &engine)
{
    // The engine takes ownership of the provider, so one is created only when the name is still
    // free.
    if (!engine.imageProvider(RoleplayAvatarLoader::providerName()))
        engine.addImageProvider(RoleplayAvatarLoader::providerName(), new RoleplayAvatarImageProvider);
}

QImage RoleplayAvatarImageProvider::roundPicture(const QImage &picture, int side)
{
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    if (picture.isNull() || side <= 0)
        return round;
    // Scaling by the shorter side fills the circle. A 200 × 100 picture at side 50 is drawn 100 ×
    // 50 from x = -25, losing 25 pixels at each end.
    const double scale = double(side) / std::min(picture.width(), picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF target((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(), drawn.height());
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    painter.drawImage(target, picture);
    return round;
}

} // namespace halvern
