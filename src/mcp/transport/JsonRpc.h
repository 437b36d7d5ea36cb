#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::jsonrpc {

// The MCP protocol version this client speaks, in "initialize" and in the HTTP header.
inline constexpr const char *protocolVersion = "2025-06-18";

nlohmann::json requestObject(qint64 id, const QString &method, const nlohmann::json &params);
nlohmann::json notificationObject(const QString &method, const nlohmann::json &params);
// Compact JSON text; throws nlohmann::json::exception for values JSON cannot carry.
QByteArray serialize(const nlohmann::json &value);
// The params object given to request()/notify(): null reads as an empty object.
nlohmann::json paramsObject(const nlohmann::json &params);

// The parsed value, or nothing when `text` is not JSON.
std::optional<nlohmann::json> parse(const QByteArray &text);

// True when the member "id" exists and is not null.
bool hasId(const nlohmann::json &message);
// The id when it is a JSON number with an integral value.
std::optional<qint64> integralId(const nlohmann::json &id);
// The id when it is such a number or a text of decimal digits with an optional sign.
std::optional<qint64> lenientId(const nlohmann::json &id);

// A request or notification from the server: its "method" is a string.
bool isServerMessage(const nlohmann::json &message);
// Our answer to a server message: an empty result for "ping", "Method not found" for any other
// request, nothing for a notification (logs, list changes need nothing from us).
std::optional<nlohmann::json> replyToServer(const nlohmann::json &message);

// The result of a response object: its "result" written as JSON text (an empty object when
// absent). Throws MCPError server for an "error" object ("message", else "MCP error").
QByteArray resultOf(const nlohmann::json &response);

// Incremental parser of a text/event-stream body: feed bytes, take the JSON objects that the
// completed events carried. Lines end at a line feed, one trailing carriage return dropped.
class EventStreamParser {
public:
    void feed(const QByteArray &bytes);
    // Ends the pending line and event (the body ended).
    void finish();
    QList<nlohmann::json> takeMessages();

private:
    void line(const QByteArray &text);
    void endEvent();
    QByteArray m_pending;
    QList<QByteArray> m_data;
    QList<nlohmann::json> m_messages;
};

} // namespace halvern::jsonrpc
