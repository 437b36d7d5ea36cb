/*
 * Keeps one avatar view's picture in step with its text, size and display scale. Setters announce
 * the change and, once the component is complete, start a load if the cache key differs from the
 * last one started. The result comes back through finishLoad(), where a generation number decides
 * whether it still counts. QML receives an image URL carrying the encoded key, which the image
 * provider decodes to find the picture in the shared cache.
 */
#include "RoleplayAvatarLoader.h"

#include "RoleplayAvatar.h"
#include "RoleplayAvatarImageProvider.h"
#include "platform/async/TaskHandle.h"

#include <QQmlEngine>

namespace halvern {

RoleplayAvatarLoader::RoleplayAvatarLoader(QObject *parent) : QObject(parent) {}

RoleplayAvatarLoader::~RoleplayAvatarLoader()
{
    *m_alive = false;
    m_task.cancel();
}

QUrl RoleplayAvatarLoader::pictureURL(const QString &cacheKey)
{
    // The key holds any characters of a URL; base64url keeps it one plain path segment.
    const QByteArray id = cacheKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://%1/%2").arg(providerName(), QString::fromLatin1(id)));
}

QString RoleplayAvatarLoader::cacheKeyOfPictureID(const QString &id)
{
    // Reverses pictureURL(): both sides must use the same base64url alphabet and UTF-8, or the
    // provider would look up a different key.
    return QString::fromUtf8(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding));
}

void RoleplayAvatarLoader::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

void RoleplayAvatarLoader::setAvatar(const QString &avatar)
{
    if (avatar == m_avatar)
        return;
    m_avatar = avatar;
    keyMayHaveChanged();
}

void RoleplayAvatarLoader::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    keyMayHaveChanged();
}

void RoleplayAvatarLoader::setDisplayScale(double scale)
{
    if (scale == m_displayScale)
        return;
    m_displayScale = scale;
    keyMayHaveChanged();
}

int RoleplayAvatarLoader::pixelSize() const
{
    return RoleplayAvatar::pixelSize(m_size, m_displayScale);
}

QString RoleplayAvatarLoader::cacheKey() const
{
    return RoleplayAvatar::cacheKey(m_avatar, pixelSize());
}

QUrl RoleplayAvatarLoader::source() const
{
    // The last finished picture comes first even when its key is already outdated, which avoids a
    // flash of the monogram while the next one loads.
    if (m_image)
        return pictureURL(m_imageKey);
    // A picture another view already decoded shows at once, before this view's own load.
    if (!m_avatar.isEmpty()) {
        const QString key = cacheKey();
        if (RoleplayAvatar::avatarCache().contains(key))
            return pictureURL(key);
    }
    return {};
}

QColor RoleplayAvatarLoader::monogramColor() const
{
    return RoleplayAvatar::monogramColor(m_name);
}

QString RoleplayAvatarLoader::monogramText() const
{
    return RoleplayAvatar::monogramText(m_name);
}

bool RoleplayAvatarLoader::isNarrator() const
{
    return m_name == RoleplayAvatar::narratorName;
}

void RoleplayAvatarLoader::componentComplete()
{
    if (QQmlEngine *engine = qmlEngine(this))
        RoleplayAvatarImageProvider::installIn(*engine);
    // Until this is set the setters only emit signals, so the initial property values lead to one
    // load instead of one per property.
    m_complete = true;
    startLoad();
}

void RoleplayAvatarLoader::keyMayHaveChanged()
{
    emit keyChanged();
    emit pictureChanged();
    // Not every change alters the key: at scale 1, sizes 27.5 and 28 both round up to 28 pixels,
    // and no new load starts.
    if (m_complete && cacheKey() != m_loadedKey)
        startLoad();
}

void RoleplayAvatarLoader::startLoad()
{
    const quint64 generation = ++m_generation;
    const QString key = cacheKey();
    // Recorded at the start, not on success, so setting a property that leaves the key the same
    // does not repeat a failed load.
    m_loadedKey = key;
    // A load that replaces a running one finds the flag already set, so `loading` stays true
    // without flickering until the newest load ends.
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    const QString avatar = m_avatar;
    const int pixels = pixelSize();
    // Expires when this object is destroyed. The task checks it after its wait and before it
    // touches any member, as the load may outlive the view.
    std::weak_ptr<bool> alive = m_alive;
    // The superseded fetch stops; a decode already running finishes but writes nothing.
    m_task.cancel();
    m_task = launchDetached(
        [this, alive, generation, key, avatar, pixels](CancelToken token) -> QCoro::Task<> {
            auto load = RoleplayAvatar::load(avatar, pixels, token);
            std::shared_ptr<const QImage> image = co_await load;
            if (alive.lock())
                finishLoad(generation, key, std::move(image));
        },
        QStringLiteral("roleplay avatar"));
}

void RoleplayAvatarLoader::finishLoad(quint64 generation, const QString &key, std::shared_ptr<const QImage> image)
{
    // A load that a newer key replaced may end after it; only the newest one writes.
    if (generation != m_generation)
        return;
    m_image = std::move(image);
    // A failed load clears the old picture and its key together, so source() no longer points at
    // the previous avatar.
    m_imageKey = m_image ? key : QString();
    m_loading = false;
    emit loadingChanged();
    emit pictureChanged();
}

} // namespace halvern
