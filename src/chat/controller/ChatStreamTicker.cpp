#include "ChatStreamTicker.h"

namespace halvern {

void ChatStreamTicker::setTick(qint64 value)
{
    if (value == m_tick)
        return;
    m_tick = value;
    emit tickChanged();
}

void ChatStreamTicker::bump()
{
    // Unsigned arithmetic wraps by definition; the signed value it maps back to is the wrap.
    setTick(qint64(quint64(m_tick) + 1u));
}

} // namespace halvern
