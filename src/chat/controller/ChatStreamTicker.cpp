#include "ChatStreamTicker.h"

#include <atomic>

namespace halvern {

namespace {
std::atomic<qint64> processBumps = 0;
} // namespace

qint64 ChatStreamTicker::bumpsInProcess()
{
    return processBumps.load(std::memory_order_relaxed);
}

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
    processBumps.fetch_add(1, std::memory_order_relaxed);
    setTick(qint64(quint64(m_tick) + 1u));
}

} // namespace halvern
