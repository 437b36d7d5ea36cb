#include "ui/Spinner.h"

#include <QCache>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace halvern {

// Turns every running spinner one step at a time.
class SpinnerClock : public QObject {
public:
    static SpinnerClock &shared()
    {
        static SpinnerClock clock;
        return clock;
    }
    void add(Spinner *spinner)
    {
        m_spinners.insert(spinner);
        if (!m_timer.isActive())
            m_timer.start();
    }
    void remove(Spinner *spinner)
    {
        m_spinners.remove(spinner);
        if (m_spinners.isEmpty())
            m_timer.stop();
    }

private:
    SpinnerClock()
    {
        m_timer.setInterval(1000 / Spinner::steps);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (Spinner *spinner : std::as_const(m_spinners))
                spinner->advance();
        });
    }
    QTimer m_timer;
    QSet<Spinner *> m_spinners;
};

namespace {

// Twelve rounded dashes around the centre, fading behind the brightest; rendered on the GUI
// thread only.
QImage renderedRing(const QColor &color, const QSize &pixels, qreal dpr)
{
    static QCache<QString, QImage> cache(32);
    const QString key = color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(pixels.width())
        + QLatin1Char('x') + QString::number(pixels.height());
    if (const QImage *cached = cache.object(key))
        return *cached;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(pixels.width(), pixels.height());
    painter.translate(pixels.width() / 2.0, pixels.height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal length = outer * 0.42;
    QPen pen(color);
    pen.setWidthF(std::max(1.0, side / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int dash = 0; dash < Spinner::steps; ++dash) {
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * (0.2 + 0.8 * dash / (Spinner::steps - 1.0)));
        pen.setColor(faded);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -(outer - pen.widthF() / 2 - length)), QPointF(0, -(outer - pen.widthF() / 2)));
        painter.rotate(360.0 / Spinner::steps);
    }
    painter.end();
    image.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace

Spinner::Spinner(QQuickItem *parent) : SharedImageItem(parent)
{
    setImplicitSize(32, 32);
}

Spinner::~Spinner()
{
    SpinnerClock::shared().remove(this);
}

void Spinner::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    updateTurning();
}

void Spinner::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    polish();
}

void Spinner::updateTurning()
{
    const bool turning = m_running && isVisible() && window();
    if (turning == m_turning)
        return;
    m_turning = turning;
    if (turning)
        SpinnerClock::shared().add(this);
    else
        SpinnerClock::shared().remove(this);
}

void Spinner::advance()
{
    m_step = (m_step + 1) % steps;
    setTransformOrigin(Center);
    setRotation(m_step * 360.0 / steps);
}

void Spinner::itemChange(ItemChange change, const ItemChangeData &value)
{
    SharedImageItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateTurning();
}

QImage Spinner::renderImage(const QSize &pixels, qreal dpr)
{
    return renderedRing(m_color, pixels, dpr);
}

} // namespace halvern
