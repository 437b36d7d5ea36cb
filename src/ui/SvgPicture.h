#pragma once

#include "ui/SharedImageItem.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A picture of the resources drawn from its SVG in its own colours, fitted into the item with its
// proportions kept: SvgPicture { source: "qrc:/providers/MarowenLogo.svg" }. Unlike an Image it
// asks no image plugin, so a screen showing only these loads none of them.
class SvgPicture : public SharedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit SvgPicture(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);

signals:
    void sourceChanged();

protected:
    QString pictureKey() const override { return m_source.toString(); }
    void paintPicture(QPainter &painter, const QSize &pixels) const override;

private:
    QUrl m_source;
};

} // namespace halvern
