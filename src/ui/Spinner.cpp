/*
 * Shows a ring of dashes that turns in steps. The base class renders the ring once; after that,
 * turning just changes the item's rotation, so no new picture is painted. A shared clock holds raw
 * pointers to the turning spinners and calls advance() on them. updateTurning() registers and
 * removes a spinner as its running state, visibility or window changes.
 */
#include "ui/Spinner.h"

#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>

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
        // Starting an active timer would restart its interval and delay the spinners already
        // turning.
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
        // Integer division gives 83 ms, so a turn takes 996 ms.
        m_timer.setInterval(1000 / Spinner::steps);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (Spinner *spinner : std::as_const(m_spinners))
                spinner->advance();
        });
    }
    QTimer m_timer;
    QSet<Spinner *> m_spinners;
};

Spinner::Spinner(QQuickItem *parent) : SharedImageItem(parent)
{
    setImplicitSize(28, 28);
    setTransformOrigin(Center);
    setColor(QColor(0x6E, 0x6E, 0x73));
}

Spinner::~Spinner()
{
    // The clock must not keep a pointer to a destroyed spinner; removing one that was never added
    // is harmless.
    SpinnerClock::shared().remove(this);
}

void Spinner::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    updateTurning();
    // The picture key depends on m_running, so the image has to be looked up again or cleared.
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
    // Step 11 wraps to 0; each step is 30 degrees.
    m_step = (m_step + 1) % steps;
    setRotation(m_step * 360.0 / steps);
}

void Spinner::itemChange(ItemChange change, const ItemChangeData &value)
{
    SharedImageItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateTurning();
}

// Twelve rounded dashes around the centre, fading behind the brightest.
void Spinner::paintPicture(QPainter &painter, const QSize &pixels) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(pixels.width(), pixels.height());
    painter.translate(pixels.width() / 2.0, pixels.height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal length = outer * 0.42;
    QPen pen;
    pen.setWidthF(std::max(1.0, side / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int dash = 0; dash < steps; ++dash) {
        QColor faded = color();
        // Alpha rises from 0.2 of the colour's own at dash 0 to the full value at dash 11. Dashes
        // are laid clockwise, the way the item turns, so the brightest leads.
        faded.setAlphaF(color().alphaF() * (0.2 + 0.8 * dash / (steps - 1.0)));
        pen.setColor(faded);
        painter.setPen(pen);
        // Half the pen width is kept free for the round cap. At 28 pixels the pen is 2.33 wide and
        // the line ends at 12.83, so the cap just reaches the edge at 14.
        painter.drawLine(QPointF(0, -(outer - pen.widthF() / 2 - length)), QPointF(0, -(outer - pen.widthF() / 2)));
        painter.rotate(360.0 / steps);
    }
}

} // namespace halvern
