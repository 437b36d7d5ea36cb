#pragma once

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The picture of one generated portrait for a view: its cached file (downloaded first when
// needed), decoded as a thumbnail no larger than `maxPixel` off the main thread. A new id
// starts a new load; the previous picture stays until the new one is decoded.
class RoleplayPortraitImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString portraitID READ portraitID WRITE setPortraitID NOTIFY portraitIDChanged)
    Q_PROPERTY(double maxPixel READ maxPixel WRITE setMaxPixel NOTIFY maxPixelChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    explicit RoleplayPortraitImageLoader(QObject *parent = nullptr) : QObject(parent) {}

    QString portraitID() const { return m_portraitID; }
    void setPortraitID(const QString &id);
    double maxPixel() const { return m_maxPixel; }
    void setMaxPixel(double pixels);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }

signals:
    void portraitIDChanged();
    void maxPixelChanged();
    void imageChanged();
    void failedChanged();

private:
    void start();
    void fail(int serial);
    void finish(int serial, const std::optional<QImage> &image);

    QString m_portraitID;
    double m_maxPixel = 360;
    QImage m_image;
    bool m_failed = false;
    int m_serial = 0;
};

} // namespace halvern
