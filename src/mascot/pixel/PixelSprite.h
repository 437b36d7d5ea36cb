#pragma once

#include <QQuickPaintedItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Pixel art from letter-grid rows in the mascot's palette, centred in the item with square
// pixels. Decorative: hidden from assistive technologies.
class PixelSprite : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList rows READ rows WRITE setRows NOTIFY rowsChanged)
public:
    explicit PixelSprite(QQuickItem *parent = nullptr);

    QStringList rows() const { return m_rows; }
    void setRows(const QStringList &rows);
    void paint(QPainter *painter) override;

signals:
    void rowsChanged();

private:
    QStringList m_rows;
};

} // namespace halvern
