#pragma once

#include "AvatarCropGeometry.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The state of the square avatar cropper: decodes the picked picture off the main thread at
// most 2048 pixels a side, follows zoom, pinch and drag, and cuts the 256 × 256 JPEG. The crop
// sheet draws it; every number lives here so it can be tested without a window. Main thread.
class AvatarCropModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray imageData READ imageData WRITE setImageData NOTIFY imageDataChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY geometryChanged)
    Q_PROPERTY(QPointF offset READ offset NOTIFY geometryChanged)
    Q_PROPERTY(QSizeF displaySize READ displaySize NOTIFY geometryChanged)
    Q_PROPERTY(double canvas READ canvas CONSTANT)

public:
    explicit AvatarCropModel(QObject *parent = nullptr);

    static constexpr int workingPixels = 2048;
    static constexpr int avatarSide = 256;

    QByteArray imageData() const { return m_imageData; }
    // Starts decoding; the picture arrives with imageChanged, or failed turns true.
    void setImageData(const QByteArray &data);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    double zoom() const { return m_geometry.zoom; }
    QPointF offset() const { return m_offset; }
    QSizeF displaySize() const { return m_geometry.displaySize(); }
    double canvas() const { return m_geometry.canvas; }
    AvatarCropGeometry geometry() const { return m_geometry; }

    // The zoom, limited to 1...4; `commit` also makes it the start of the next pinch. The offset
    // is clamped again so no empty band shows.
    Q_INVOKABLE void setZoom(double value, bool commit);
    Q_INVOKABLE void dragChanged(QPointF translation);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void pinchChanged(double magnification);
    Q_INVOKABLE void pinchEnded();
    // Cuts and encodes the shown square: emits cropped once with the JPEG and returns true; a
    // failure sets failed and returns false. Nothing happens before the picture is decoded.
    Q_INVOKABLE bool crop();

    // For tests: a picture decoded elsewhere.
    void setImage(const QImage &image);

signals:
    void imageDataChanged();
    void imageChanged();
    void failedChanged();
    void geometryChanged();
    void cropped(const QByteArray &jpeg);

private:
    void setFailed(bool failed);
    void setOffset(QPointF offset);

    QByteArray m_imageData;
    QImage m_image;
    bool m_failed = false;
    bool m_delivered = false;
    AvatarCropGeometry m_geometry;
    double m_lastZoom = 1;
    QPointF m_offset;
    QPointF m_lastOffset;
    int m_load = 0;
};

} // namespace halvern
