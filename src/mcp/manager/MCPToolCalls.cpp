// Calling one tool of a server and turning its answer into the result text.
#include "mcp/manager/MCPManager.h"

#include "agent/core/AgentToolError.h"
#include "mcp/transport/JsonRpc.h"
#include "mcp/transport/MCPError.h"

#include <QPointer>

namespace halvern {

QString MCPManager::contentItemText(const nlohmann::json &item)
{
    // Yields nothing for a missing key as well as for a value that is not a string, because
    // get<std::string>() would throw on one. The callers below pick their own fallback text.
    const auto textOf = [](const nlohmann::json &object, const char *key) -> std::optional<QString> {
        if (!object.is_object())
            return std::nullopt;
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const QString type = textOf(item, "type").value_or(QString());
    if (type == QLatin1String("text"))
        return textOf(item, "text").value_or(QString());
    if (type == QLatin1String("image"))
        return QStringLiteral("[image: ") + textOf(item, "mimeType").value_or(QStringLiteral("image")) + QLatin1Char(']');
    if (type == QLatin1String("resource")) {
        const auto resource = item.find("resource");
        if (resource == item.end() || !resource->is_object())
            return QStringLiteral("[resource: ]");
        // Embedded text wins over the uri. A present but empty text is returned too, and callTool
        // then skips the item.
        if (auto text = textOf(*resource, "text"))
            return *text;
        return QStringLiteral("[resource: ") + textOf(*resource, "uri").value_or(QString()) + QLatin1Char(']');
    }
    // An unknown or missing type gives an empty string, which callTool leaves out of the result.
    return {};
}

QCoro::Task<QString> MCPManager::callTool(QString serverID, QString toolName, nlohmann::json arguments,
                                          CancelToken token)
{
    // The entry is copied so that it outlives the loop and stays valid while start is suspended.
    std::optional<Entry> found;
    for (const Entry &entry : entries()) {
        if (entry.id == serverID) {
            found = entry;
            break;
        }
    }
    if (!found)
        throw MCPError::invalidResponse();
    // The manager can be destroyed while start is suspended, so the pointer is checked before
    // m_connections and m_statuses are read again.
    const QPointer<MCPManager> self(this);
    co_await start(*found, false);
    if (!self)
        throw Cancelled();
    // The local shared_ptr keeps the transport alive for the whole request, even if the manager
    // drops its connection meanwhile.
    const std::shared_ptr<MCPTransport> transport = m_connections.value(serverID);
    if (!transport) {
        if (m_statuses.contains(serverID) && m_statuses.value(serverID).kind == Status::Kind::failed)
            throw MCPError::server(m_statuses.value(serverID).message);
        throw MCPError::invalidResponse();
    }
    const nlohmann::json params = { { "name", toolName.toStdString() },
                                    { "arguments", arguments.is_null() ? nlohmann::json::object() : arguments } };
    const QString method = QStringLiteral("tools/call");
    const QByteArray data = co_await transport->request(method, params, callTimeoutSeconds, token);
    // An unparsable or non-object answer becomes {}, so value() below cannot throw on the wrong
    // type and the call ends as "(no output)".
    nlohmann::json result = jsonrpc::parse(data).value_or(nlohmann::json::object());
    if (!result.is_object())
        result = nlohmann::json::object();

    QStringList texts;
    const nlohmann::json content = result.value("content", nlohmann::json());
    // A single item that is not an object discards the whole content list, not just that item.
    if (content.is_array()
        && std::all_of(content.begin(), content.end(), [](const nlohmann::json &c) { return c.is_object(); })) {
        for (const nlohmann::json &item : content) {
            const QString text = contentItemText(item);
            if (!text.isEmpty())
                texts.append(text);
        }
    }
    const QString text = texts.join(QLatin1Char('\n'));
    // Only a boolean true marks a failure; the string "true" does not. The tool's own text then
    // becomes the error message.
    const auto isError = result.find("isError");
    if (isError != result.end() && isError->is_boolean() && isError->get<bool>())
        throw AgentToolError(text.isEmpty() ? QStringLiteral("Tool error") : text);
    co_return text.isEmpty() ? QStringLiteral("(no output)") : text;
}

} // namespace halvern
