/*
 * Derives the mascot's place on each read from the container size, the mascot size and two stored
 * fractions, so no computed geometry is kept that could go stale. Setters and preference changes
 * only emit signals that make readers ask again. A drag is a separate offset until the drop turns
 * it into new fractions.
 */
#include "FloatingMascotLayerModel.h"

#include "mascot/core/MascotTime.h"
#include "mascot/talking/TalkingMascotModel.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

FloatingMascotLayerModel::FloatingMascotLayerModel(QObject *parent)
    : QObject(parent), m_defaults(UserDefaults::standard()), m_time(MascotTime::current())
{
    connect(&m_defaults, &UserDefaults::changed, this, [this] {
        emit preferencesChanged();
        emit geometryChanged();
    });
}

void FloatingMascotLayerModel::setContainerWidth(qreal w)
{
    if (qFuzzyCompare(m_width, w))
        return;
    m_width = w;
    emit geometryChanged();
}

void FloatingMascotLayerModel::setContainerHeight(qreal h)
{
    if (qFuzzyCompare(m_height, h))
        return;
    m_height = h;
    emit geometryChanged();
}

void FloatingMascotLayerModel::setSize(qreal s)
{
    if (qFuzzyCompare(m_size, s))
        return;
    m_size = s;
    emit geometryChanged();
}

// Our own keys: shown by default, resting at the bottom trailing corner.
bool FloatingMascotLayerModel::visible() const
{
    return m_defaults.boolOr(visibleKey, true);
}

qreal FloatingMascotLayerModel::freeX() const
{
    return m_defaults.numberOr(freeXKey, 1.0);
}

qreal FloatingMascotLayerModel::dockY() const
{
    return m_defaults.numberOr(dockYKey, 1.0);
}

FloatingLayerGeometry FloatingMascotLayerModel::geometry() const
{
    return FloatingLayerGeometry::compute(QSizeF(m_width, m_height), m_size, freeX(), dockY());
}

QPointF FloatingMascotLayerModel::position() const
{
    const FloatingLayerGeometry g = geometry();
    // The drag is added after the limits apply, so the mascot can leave its range until the drop
    // clamps it.
    return QPointF(g.x, g.y) + m_drag;
}

void FloatingMascotLayerModel::dragMoved(qreal dx, qreal dy)
{
    m_dragging = true;
    // Replaces the last offset instead of adding to it, as both values count from the drag's
    // start.
    m_drag = QPointF(dx, dy);
    emit geometryChanged();
}

void FloatingMascotLayerModel::dragEnded(qreal dx, qreal dy)
{
    TalkingMascotShared::instance().dragEndedAt = m_time.nowMs();
    // Must run before the writes below, since geometry() reads the old fractions. Width 400, size
    // 52 and freeX 1 give x = 324 in 24..324; dx = -150 leads to 174, stored as 150 / 300 = 0.5.
    const auto settled = geometry().settle(QPointF(dx, dy));
    m_drag = {};
    m_dragging = false;
    m_defaults.setDouble(freeXKey, settled.freeX);
    m_defaults.setDouble(dockYKey, settled.dockY);
    emit geometryChanged();
}

} // namespace halvern
