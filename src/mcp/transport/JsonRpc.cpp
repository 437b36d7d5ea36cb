/*
 * Builds and reads JSON-RPC 2.0 messages and cuts an event stream into them. Outgoing messages are
 * made as JSON objects and turned into bytes by serialize; incoming text goes through parse.
 * EventStreamParser keeps state between calls: feed takes chunks of any size, finish flushes what
 * is left when the stream ends, and takeMessages hands over what has been completed so far.
 */
#include "mcp/transport/JsonRpc.h"

#include "mcp/transport/MCPError.h"
#include "platform/json/OutsideJson.h"

#include <cmath>

namespace halvern::jsonrpc {

nlohmann::json paramsObject(const nlohmann::json &params)
{
    return params.is_null() ? nlohmann::json::object() : params;
}

nlohmann::json requestObject(qint64 id, const QString &method, const nlohmann::json &params)
{
    return { { "jsonrpc", "2.0" }, { "id", id }, { "method", method.toStdString() }, { "params", paramsObject(params) } };
}

// Carries no id, which is what tells the receiver that no reply is expected.
nlohmann::json notificationObject(const QString &method, const nlohmann::json &params)
{
    return { { "jsonrpc", "2.0" }, { "method", method.toStdString() }, { "params", paramsObject(params) } };
}

QByteArray serialize(const nlohmann::json &value)
{
    // Strict UTF-8: text that cannot be written is an error, never silently altered.
    const std::string text = value.dump();
    return QByteArray::fromStdString(text);
}

std::optional<nlohmann::json> parse(const QByteArray &text)
{
    return OutsideJson::parse(text);
}

bool hasId(const nlohmann::json &message)
{
    // An id of null counts as none. On a value that is not an object, find() returns end() and
    // does not throw.
    const auto it = message.find("id");
    return it != message.end() && !it->is_null();
}

// Responses have no method, so its presence marks both requests and notifications from the server.
bool isServerMessage(const nlohmann::json &message)
{
    const auto method = message.find("method");
    return method != message.end() && method->is_string();
}

std::optional<nlohmann::json> replyToServer(const nlohmann::json &message)
{
    if (!hasId(message))
        return std::nullopt;
    nlohmann::json reply = { { "jsonrpc", "2.0" }, { "id", message.at("id") } };
    // at() throws when the method is missing, so messages should pass isServerMessage first. The
    // id goes back exactly as it came, string or number.
    if (message.at("method") == "ping")
        reply["result"] = nlohmann::json::object();
    else
        reply["error"] = { { "code", -32601 }, { "message", "Method not found" } };
    return reply;
}

std::optional<qint64> integralId(const nlohmann::json &id)
{
    if (id.is_number_integer())
        return id.get<qint64>();
    if (id.is_number_float()) {
        const double value = id.get<double>();
        // 3.0 is accepted as 3 and 3.5 is not. The bound stays below 2^53, up to which a double
        // holds each integer exactly.
        if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.0e15)
            return qint64(value);
    }
    return std::nullopt;
}

std::optional<qint64> lenientId(const nlohmann::json &id)
{
    if (auto number = integralId(id))
        return number;
    if (!id.is_string())
        return std::nullopt;
    const std::string text = id.get<std::string>();
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Eighteen digits always fit in 64 bits, so stoll below cannot overflow. A lone sign or an
    // empty string stops here.
    if (start == text.size() || text.size() - start > 18)
        return std::nullopt;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    return std::stoll(text);
}

QByteArray resultOf(const nlohmann::json &response)
{
    const auto error = response.find("error");
    // An error takes precedence over a result, but "error": null is passed over.
    if (error != response.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string())
            throw MCPError::server(QString::fromStdString(message->get<std::string>()));
        throw MCPError::server(QStringLiteral("MCP error"));
    }
    const auto result = response.find("result");
    // Only objects and arrays are JSON texts the callers take; anything else reads as empty.
    if (result == response.end() || !(result->is_object() || result->is_array()))
        return QByteArrayLiteral("{}");
    return serialize(*result);
}

// A chunk may end in the middle of a line or a UTF-8 character, so only lines closed by a newline
// are handled and the rest waits in m_pending.
void EventStreamParser::feed(const QByteArray &bytes)
{
    m_pending.append(bytes);
    qsizetype start = 0;
    for (qsizetype nl = m_pending.indexOf('\n', start); nl >= 0; nl = m_pending.indexOf('\n', start)) {
        line(m_pending.mid(start, nl - start));
        start = nl + 1;
    }
    m_pending.remove(0, start);
}

// The last line may lack its newline and the last event its blank line; both are still delivered,
// the line first because it may add data to that event.
void EventStreamParser::finish()
{
    if (!m_pending.isEmpty()) {
        line(m_pending);
        m_pending.clear();
    }
    endEvent();
}

QList<nlohmann::json> EventStreamParser::takeMessages()
{
    QList<nlohmann::json> out;
    // The swap empties the member, so each message is handed out once.
    out.swap(m_messages);
    return out;
}

void EventStreamParser::line(const QByteArray &raw)
{
    QByteArray text = raw;
    if (text.endsWith('\r'))
        text.chop(1);
    if (text.isEmpty()) {
        endEvent();
    } else if (text.startsWith("data:")) {
        QByteArray data = text.mid(5);
        // Only one space belongs to the field syntax; further ones are data.
        if (data.startsWith(' '))
            data.remove(0, 1);
        m_data.append(data);
    }
    // Event names, ids, retry times and comments carry nothing this client reads.
}

void EventStreamParser::endEvent()
{
    if (m_data.isEmpty())
        return;
    // Invalid UTF-8 is replaced, as the whole body would be when decoded as text.
    const QByteArray joined = QString::fromUtf8(m_data.join('\n')).toUtf8();
    m_data.clear();
    // An event that does not parse, or that holds something other than an object, is dropped, and
    // the stream goes on.
    if (auto value = parse(joined); value && value->is_object())
        m_messages.append(*value);
}

} // namespace halvern::jsonrpc
