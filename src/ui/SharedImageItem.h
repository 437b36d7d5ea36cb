#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace halvern {

// An item that draws one picture in one colour, rendered once per picture, colour and pixel size
// for the whole app and drawn as a single image node: a screen shows the same few symbols many
// times (a list's rows, a grid's cells). Subclasses name and paint their picture, and call
// `polish()` when it changes.
class SharedImageItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SharedImageItem(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The image as it is drawn now (null while nothing is drawn).
    QImage renderedImage() const { return m_image; }

signals:
    void colorChanged();

protected:
    // What the picture shows, apart from its colour and size; empty draws nothing.
    virtual QString pictureKey() const = 0;
    // Paints the picture in `color()` over a transparent image of `pixels` device pixels.
    virtual void paintPicture(QPainter &painter, const QSize &pixels) const = 0;

    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QColor m_color = Qt::black;
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace halvern
