#pragma once

#include "platform/async/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern {

// One live way of talking JSON-RPC to an MCP server: a child process (MCPConnection) or an
// HTTP endpoint (MCPHTTPConnection). Main thread only.
class MCPTransport {
public:
    virtual ~MCPTransport() = default;

    virtual bool isRunning() const = 0;
    // Sends a request and returns the JSON text of the response's "result". Fails with MCPError
    // (timeout, server error, exited), with the platform's error, or with Cancelled when `token`
    // is cancelled first.
    virtual QCoro::Task<QByteArray> request(QString method, nlohmann::json params, double timeoutSeconds,
                                            CancelToken token = {}) = 0;
    // Sends a notification; failures are dropped.
    virtual void notify(const QString &method, const nlohmann::json &params) = 0;
    // Ends the connection; with a grace, waits up to that many seconds for the server to go.
    virtual void stop(std::optional<double> graceSeconds = std::nullopt) = 0;
};

} // namespace halvern
