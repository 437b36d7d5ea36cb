#pragma once

#include "platform/net/HttpTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace halvern {

// Collects the service's request ids ("X-Zezere-Request-Id") of every response a turn
// receives, so the cost of the reply can be fetched later. Responses are handled on network
// threads while the owner reads on the main thread: every access holds the lock.
class RequestIDSink {
public:
    static constexpr const char *headerName = "X-Zezere-Request-Id";

    RequestIDSink() = default;
    RequestIDSink(const RequestIDSink &) = delete;
    RequestIDSink &operator=(const RequestIDSink &) = delete;

    // Records the response's request id, if any, when a sink is given. Never fails.
    static void capture(RequestIDSink *sink, const HttpHeaders &responseHeaders);

    // Adds `id` trimmed, unless it is blank or already collected.
    void add(const QString &id);
    // A copy of the ids in the order they arrived.
    QStringList collected() const;

private:
    mutable std::mutex m_lock;
    QStringList m_collected;
};

// What a request carries along instead of task-local values: the collector of the turn that
// made it, or none (then nothing is collected).
struct RequestContext {
    std::shared_ptr<RequestIDSink> requestIDs;

    RequestContext() = default;
    explicit RequestContext(std::shared_ptr<RequestIDSink> sink) : requestIDs(std::move(sink)) {}
};

} // namespace halvern
