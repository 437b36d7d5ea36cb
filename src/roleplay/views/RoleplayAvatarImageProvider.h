#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace halvern {

// Serves decoded avatars from the process cache to QML, already cut to the round shape at the
// requested pixel size (scaled to fill, the overflow cut), so every scene backend draws it alike.
class RoleplayAvatarImageProvider : public QQuickImageProvider {
public:
    RoleplayAvatarImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Adds the provider to the engine unless it already has it.
    static void installIn(QQmlEngine &engine);
    // The picture cut to a circle of `side` pixels.
    static QImage roundPicture(const QImage &picture, int side);
};

} // namespace halvern
