#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A platform symbol drawn from the icon table in one colour: Icon { symbol: "info.circle" }.
// The symbol is rendered once per colour and pixel size for the whole app and drawn as an
// image node: a screen shows the same few symbols many times (a list's rows, a grid's cells).
class Icon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit Icon(QQuickItem *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The rendered symbol as it is drawn now (null while nothing is drawn).
    QImage renderedImage() const { return m_image; }

signals:
    void symbolChanged();
    void colorChanged();

protected:
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QString m_symbol;
    QColor m_color = Qt::black;
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace halvern
