#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// An item that draws one image rendered for its pixel size, typically taken from a cache the
// whole app shares, as a single image node. Subclasses render (or look up) the image on the GUI
// thread before each frame that needs it, and call `polish()` when what they draw changes.
class SharedImageItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit SharedImageItem(QQuickItem *parent = nullptr);

    // The image as it is drawn now (null while nothing is drawn).
    QImage renderedImage() const { return m_image; }

protected:
    // The image for `pixels` device pixels at `dpr`; null draws nothing.
    virtual QImage renderImage(const QSize &pixels, qreal dpr) = 0;

    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace halvern
