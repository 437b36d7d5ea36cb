#pragma once

#include "ui/SharedImageItem.h"

#include <QtQml/qqmlregistration.h>

namespace halvern {

// A platform symbol drawn from the icon table in one colour: Icon { symbol: "info.circle" }.
class Icon : public SharedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
public:
    explicit Icon(QQuickItem *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

signals:
    void symbolChanged();

protected:
    QString pictureKey() const override { return m_symbol; }
    void paintPicture(QPainter &painter, const QSize &pixels) const override;

private:
    QString m_symbol;
};

} // namespace halvern
