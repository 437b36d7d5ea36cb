/*
 * Draws the SVG named by the source with QSvgRenderer. A new source only asks for a polish, and
 * the file is read again at each paint.
 */
#include "ui/SvgPicture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace halvern {

SvgPicture::SvgPicture(QQuickItem *parent) : SharedImageItem(parent) {}

void SvgPicture::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    polish();
}

void SvgPicture::paintPicture(QPainter &painter, const QSize &pixels) const
{
    // QSvgRenderer takes a file name, not a URL: "qrc:/a/b.svg" becomes ":/a/b.svg".
    const QString path = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                                                                   : m_source.toLocalFile();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return;
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
}

} // namespace halvern
