/*
 * Keeps the live scale and offset beside the values the last finished gesture left; each change
 * call computes from those, and the end call commits the new ones.
 */
#include "ZoomPanState.h"

#include <algorithm>

namespace halvern {

void ZoomPanState::pinchChanged(double magnification)
{
    // From a finished zoom of 2.5, a magnification of 3 gives 7.5, which is held at 6.
    m_scale = std::clamp(m_lastScale * magnification, minimumScale, maximumScale);
    emit changed();
}

void ZoomPanState::pinchEnded()
{
    m_lastScale = m_scale;
    if (m_scale <= minimumScale) {
        m_offset = {};
        m_lastOffset = {};
    }
    emit changed();
}

void ZoomPanState::dragChanged(QPointF translation)
{
    if (m_scale <= minimumScale)
        return;
    m_offset = m_lastOffset + translation;
    emit changed();
}

void ZoomPanState::dragEnded()
{
    m_lastOffset = m_offset;
}

void ZoomPanState::doubleClicked()
{
    if (m_scale > minimumScale) {
        m_scale = m_lastScale = minimumScale;
        m_offset = m_lastOffset = {};
    } else {
        m_scale = m_lastScale = doubleClickScale;
    }
    emit changed();
}

} // namespace halvern
