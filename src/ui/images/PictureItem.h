#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Draws an already decoded picture with its aspect ratio kept: fitted inside the item (spare
// room left empty) or filling it (overflow drawn past the edges; the caller clips).
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool fills READ fills WRITE setFills NOTIFY fillsChanged)
    // Corner radius of the item's outline; the picture is cut to it.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Where a fitted picture sits when its shape differs from the item's (centred by default).
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY pictureRectChanged)
    // The rectangle the picture covers, in item coordinates (for layouts that follow it).
    Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY pictureRectChanged)

public:
    explicit PictureItem(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool fills() const { return m_fills; }
    void setFills(bool fills);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QRectF pictureRect() const;

    void paint(QPainter *painter) override;

signals:
    void imageChanged();
    void fillsChanged();
    void radiusChanged();
    void pictureRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage m_image;
    bool m_fills = true;
    qreal m_radius = 0;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

} // namespace halvern
