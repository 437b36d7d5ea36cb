#pragma once

#include "ui/SharedImageItem.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A platform symbol drawn from the icon table in one colour: Icon { symbol: "info.circle" }.
// The symbol is rendered once per colour and pixel size for the whole app and drawn as an
// image node: a screen shows the same few symbols many times (a list's rows, a grid's cells).
class Icon : public SharedImageItem {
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

signals:
    void symbolChanged();
    void colorChanged();

protected:
    QImage renderImage(const QSize &pixels, qreal dpr) override;

private:
    QString m_symbol;
    QColor m_color = Qt::black;
};

} // namespace halvern
