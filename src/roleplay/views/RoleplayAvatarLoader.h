#pragma once

#include "platform/async/TaskHandle.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QImage;

namespace halvern {

// What a round avatar shows: its picture, loaded and cached by the avatar text at the pixel size
// it is drawn at, or the monogram of the name. A change of the key (avatar text, size or display
// scale) starts a new load; the previous picture stays until that load ends, and a load that a
// newer one replaced never writes its picture.
class RoleplayAvatarLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString avatar READ avatar WRITE setAvatar NOTIFY keyChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY keyChanged)
    Q_PROPERTY(double displayScale READ displayScale WRITE setDisplayScale NOTIFY keyChanged)
    Q_PROPERTY(int pixelSize READ pixelSize NOTIFY keyChanged)
    Q_PROPERTY(QString cacheKey READ cacheKey NOTIFY keyChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY pictureChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(QColor monogramColor READ monogramColor NOTIFY nameChanged)
    Q_PROPERTY(QString monogramText READ monogramText NOTIFY nameChanged)
    Q_PROPERTY(bool isNarrator READ isNarrator NOTIFY nameChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit RoleplayAvatarLoader(QObject *parent = nullptr);
    ~RoleplayAvatarLoader() override;

    // The image provider's name; pictures are addressed as image://<name>/<encoded key>.
    static QString providerName() { return QStringLiteral("roleplayavatar"); }
    static QUrl pictureURL(const QString &cacheKey);
    static QString cacheKeyOfPictureID(const QString &id);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString avatar() const { return m_avatar; }
    void setAvatar(const QString &avatar);
    double size() const { return m_size; }
    void setSize(double size);
    double displayScale() const { return m_displayScale; }
    void setDisplayScale(double scale);

    int pixelSize() const;
    QString cacheKey() const;
    QUrl source() const;
    bool hasPicture() const { return !source().isEmpty(); }
    QColor monogramColor() const;
    QString monogramText() const;
    bool isNarrator() const;
    bool loading() const { return m_loading; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void nameChanged();
    void keyChanged();
    void pictureChanged();
    void loadingChanged();

private:
    void keyMayHaveChanged();
    void startLoad();
    void finishLoad(quint64 generation, const QString &key, std::shared_ptr<const QImage> image);

    QString m_name;
    QString m_avatar;
    double m_size = 28;
    double m_displayScale = 1;
    bool m_complete = false;
    bool m_loading = false;
    QString m_loadedKey;
    // The picture of the last finished load and its key; absent after a failed one.
    std::shared_ptr<const QImage> m_image;
    QString m_imageKey;
    quint64 m_generation = 0;
    TaskHandle m_task;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace halvern
