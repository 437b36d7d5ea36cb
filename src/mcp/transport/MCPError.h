#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// What talking to an MCP server can fail with; the description is what the settings show as a
// server's failure and what a failed tool call reports.
class MCPError : public LocalizedError {
public:
    enum class Kind { commandNotFound, exited, server, timeout, invalidResponse };

    static MCPError commandNotFound(QString command) { return MCPError(Kind::commandNotFound, std::move(command)); }
    static MCPError exited(QString text) { return MCPError(Kind::exited, std::move(text)); }
    static MCPError server(QString message) { return MCPError(Kind::server, std::move(message)); }
    static MCPError timeout() { return MCPError(Kind::timeout, {}); }
    static MCPError invalidResponse() { return MCPError(Kind::invalidResponse, {}); }

    Kind kind() const { return m_kind; }
    // The command, the exit text or the server's message; empty for the other kinds.
    QString payload() const { return m_payload; }

    QString localizedDescription() const override;

private:
    MCPError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}
    Kind m_kind;
    QString m_payload;
};

} // namespace halvern
