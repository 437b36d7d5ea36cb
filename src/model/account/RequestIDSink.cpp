/*
 * Gathers the distinct, trimmed request ids found in response headers, in order of arrival, behind
 * one lock.
 */
#include "model/account/RequestIDSink.h"

namespace halvern {

void RequestIDSink::capture(RequestIDSink *sink, const HttpHeaders &responseHeaders)
{
    if (!sink)
        return;
    if (const auto value = responseHeaders.value(headerName))
        sink->add(QString::fromUtf8(*value));
}

void RequestIDSink::add(const QString &id)
{
    // Trimming comes first so that " a1 " and "a1" count as one id.
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    if (!m_collected.contains(trimmed))
        m_collected.append(trimmed);
}

QStringList RequestIDSink::collected() const
{
    std::lock_guard guard(m_lock);
    return m_collected;
}

} // namespace halvern
