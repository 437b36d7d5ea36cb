#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

// The preview of a stored image attachment, filling its rectangle (cropped, never letterboxed)
// with rounded corners. It asks the shared thumbnail cache first and otherwise has the loader
// decode the file off the main thread.
class AttachmentThumbnailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The attachment's location as stored (the cache key is built from it, not the file path).
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(int maxPixelSize READ maxPixelSize WRITE setMaxPixelSize NOTIFY locationChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // "loading", "ready" or "missing" (no file or no picture in it).
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY statusChanged)

public:
    explicit AttachmentThumbnailImage(QQuickItem *parent = nullptr);

    QString location() const { return m_location; }
    void setLocation(const QString &location);
    int maxPixelSize() const { return m_maxPixelSize; }
    void setMaxPixelSize(int size);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QString status() const { return m_status; }
    QSize imageSize() const { return m_image ? m_image->size() : QSize(); }

    void paint(QPainter *painter) override;

signals:
    void locationChanged();
    void radiusChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void setStatus(const QString &status);
    QString key() const;

    QString m_location;
    int m_maxPixelSize = 400;
    qreal m_radius = 10;
    QString m_status = QStringLiteral("loading");
    std::shared_ptr<const QImage> m_image;
};

} // namespace halvern
