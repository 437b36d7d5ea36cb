/*
 * Lets the model add, update and remove MCP servers in the stored settings. Both tools load the
 * whole configuration list, match the name without regard to case, change the list and write it
 * back. Adding also hands environment variables and headers to the keychain, restarts the server
 * through the manager and reports how the connection went. Removing stops the server before the
 * shortened list is saved. Failures reach the model as AgentToolError texts that say what to
 * correct.
 */
#include "mcp/tools/MCPAdminTools.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"

#include <QUrl>

namespace halvern {

namespace {
// The schema requires only name and transport. Which of command and url is needed depends on the
// transport, so run checks that itself.
const char *const addParameters =
    R"({"type":"object","properties":{)"
    R"("name":{"type":"string","description":"Short display name, e.g. filesystem or ark-docs"},)"
    R"("transport":{"type":"string","enum":["stdio","http"],"description":"stdio = local command, http = Streamable HTTP URL"},)"
    R"("command":{"type":"string","description":"stdio: the executable, e.g. npx"},)"
    R"("args":{"type":"array","items":{"type":"string"},"description":"stdio: command arguments"},)"
    R"("env":{"type":"object","additionalProperties":{"type":"string"},"description":"stdio: extra environment variables"},)"
    R"("url":{"type":"string","description":"http: the server URL, e.g. https://mcp.example.com/mcp/"},)"
    R"("headers":{"type":"object","additionalProperties":{"type":"string"},"description":"http: extra request headers, e.g. Authorization"})"
    R"(},"required":["name","transport"]})";

const char *const removeParameters =
    R"({"type":"object","properties":{"name":{"type":"string","description":"The server's display name"}},"required":["name"]})";

// An absent value and a blank one both come out empty, so callers need a single isEmpty() test.
QString trimmedString(const AgentToolArguments &arguments, const char *key)
{
    return stringArgument(arguments, key).value_or(QString()).trimmed();
}

// The member as a map when it is an object whose values are all strings.
QHash<QString, QString> stringMap(const AgentToolArguments &arguments, const char *key)
{
    QHash<QString, QString> map;
    // The contains() test has to come before the indexing: operator[] on a const JSON object must
    // not be given a missing key.
    if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_object())
        return map;
    for (auto it = arguments[key].begin(); it != arguments[key].end(); ++it) {
        // One value of another type discards the whole map, so {"A":"x","B":1} gives an empty map
        // and not just A.
        if (!it.value().is_string())
            return {};
        map.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return map;
}

// All or nothing, like stringMap: ["-y", 5] gives an empty list. Dropping only the bad element
// would leave a command line with its arguments shifted.
QStringList stringList(const AgentToolArguments &arguments, const char *key)
{
    QStringList list;
    if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_array())
        return list;
    for (const nlohmann::json &element : arguments[key]) {
        if (!element.is_string())
            return {};
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The QPointer is null both when no manager was passed in and when the one passed in has since
// been destroyed; the shared manager serves in either case.
MCPManager &managerOf(const QPointer<MCPManager> &manager)
{
    return manager ? *manager : MCPManager::shared();
}
} // namespace

AgentToolDefinition MCPAddTool::definition() const
{
    return { QStringLiteral("mcp_add"),
             QStringLiteral("Add an MCP server to this app's settings (Settings \u2192 MCP) so its tools become available in "
                            "the next message. Use transport \"stdio\" for a local command (e.g. npx / uvx) or \"http\" for "
                            "a Streamable HTTP URL. A server with the same name is updated. The user confirms before "
                            "anything is saved."),
             QString::fromUtf8(addParameters) };
}

std::optional<QString> MCPAddTool::summary(const AgentToolArguments &arguments) const
{
    QString text = stringArgument(arguments, "name").value_or(QString()) + QStringLiteral(": ");
    if (const std::optional<QString> url = stringArgument(arguments, "url")) {
        text += *url;
    } else {
        QStringList parts{ stringArgument(arguments, "command").value_or(QString()) };
        parts.append(stringList(arguments, "args"));
        text += parts.join(QLatin1Char(' '));
    }
    // The user approves what will be stored: the names of secrets are shown, their values never.
    const auto names = [&](const char *key) {
        // The keys come from stringMap, which run uses too, so a map that is discarded there shows
        // no names here. QHash has no fixed order, and sorting keeps the text the same for the
        // same arguments.
        QStringList keys = stringMap(arguments, key).keys();
        keys.sort();
        return keys;
    };
    if (const QStringList env = names("env"); !env.isEmpty())
        text += QStringLiteral(" (env: ") + env.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (const QStringList headers = names("headers"); !headers.isEmpty())
        text += QStringLiteral(" (headers: ") + headers.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

// Checks all arguments before the first write, so a rejected call leaves the settings and the
// keychain as they were. After that the order is keychain, configuration list, restart, and
// finally a report built from the status.
QCoro::Task<QString> MCPAddTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    const QString name = trimmedString(arguments, "name");
    if (name.isEmpty())
        throw AgentToolError(QStringLiteral("name is required."));
    // Compared without case, like the stored names below, so another spelling of the built-in name
    // is refused too.
    if (name.compare(MCPManager::builtinName, Qt::CaseInsensitive) == 0)
        throw AgentToolError(quoted(MCPManager::builtinName) + QStringLiteral(" is the built-in server; choose another name."));
    // A missing transport is inferred: http when a url member is present, otherwise stdio. A
    // transport that is given is taken as it is and must pass transportNamed.
    QString transport;
    if (const std::optional<QString> given = stringArgument(arguments, "transport"))
        transport = *given;
    else
        transport = (arguments.is_object() && arguments.contains("url")) ? QStringLiteral("http") : QStringLiteral("stdio");
    const std::optional<MCPServerConfig::Transport> kind = MCPServerConfig::transportNamed(transport);
    if (!kind)
        throw AgentToolError(QStringLiteral("transport must be \"stdio\" or \"http\"."));

    MCPServerConfig config;
    // This fresh id is kept only for a new server; an update replaces it with the stored one.
    config.id = QUuid::createUuid();
    config.name = name;
    config.transport = *kind;
    // Only the map that belongs to the chosen transport is filled. The other reaches the keychain
    // step empty.
    QHash<QString, QString> environment;
    QHash<QString, QString> headers;
    if (*kind == MCPServerConfig::Transport::http) {
        config.url = trimmedString(arguments, "url");
        const QUrl url(config.url, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            throw AgentToolError(QStringLiteral("url must be an http(s) URL for http servers."));
        headers = stringMap(arguments, "headers");
    } else {
        config.command = trimmedString(arguments, "command");
        if (config.command.isEmpty())
            throw AgentToolError(QStringLiteral("command is required for stdio servers."));
        config.arguments = stringList(arguments, "args");
        environment = stringMap(arguments, "env");
    }

    QList<MCPServerConfig> configs = mcpstore::loadServerConfigs();
    bool updated = false;
    for (MCPServerConfig &stored : configs) {
        if (stored.name.compare(name, Qt::CaseInsensitive) == 0) {
            // An update keeps the id, from which the keychain item names are made, and the enabled
            // state. Everything else comes from this call: a stdio server given again without args
            // loses its earlier ones.
            config.id = stored.id;
            config.isEnabled = stored.isEnabled;
            stored = config;
            updated = true;
            break;
        }
    }
    if (!updated)
        configs.append(config);
    // Read only after the loop, because an update has changed config.id by then.
    const QString id = config.idText();
    // The values are passed on separately and are never put into config here, so the configuration
    // list is saved without this code adding them to it.
    mcpstore::setKeychainDictionary(environment, mcpstore::environmentItem(id));
    mcpstore::setKeychainDictionary(headers, mcpstore::headersItem(id));
    mcpstore::saveServerConfigs(configs);

    // The entries are asked for again after saving, to confirm that the id handed to restart is
    // one the manager lists.
    const QList<MCPManager::Entry> entries = MCPManager::entries();
    if (std::none_of(entries.cbegin(), entries.cend(), [&](const MCPManager::Entry &e) { return e.id == id; }))
        throw AgentToolError(QStringLiteral("The server was saved but could not be found afterwards."));
    MCPManager &manager = managerOf(m_manager);
    // The status and the tools are read only after this resumes, so the report describes the
    // restarted server.
    co_await manager.restart(id);

    QString text = (updated ? QStringLiteral("Updated") : QStringLiteral("Added")) + QStringLiteral(" MCP server ")
        + quoted(name) + QStringLiteral(" (") + config.summary();
    // There are three outcomes: ready, failed, and everything else. A missing status counts with
    // the last and is reported as still connecting.
    const std::optional<MCPManager::Status> status = manager.status(id);
    if (status && status->kind == MCPManager::Status::Kind::ready) {
        QStringList toolNames;
        // Only the first 30 names are listed to keep the answer short, while the count covers them
        // all: 45 tools give "45 tool(s)" followed by 30 names.
        for (const MCPToolInfo &tool : manager.tools(id).mid(0, 30))
            toolNames.append(tool.name);
        text += QStringLiteral("). Connected: ") + QString::number(status->toolCount) + QStringLiteral(" tool(s): ")
            + toolNames.join(QStringLiteral(", ")) + QStringLiteral(". ")
            + QStringLiteral("Its tools become available from the next message; tell the user they can send the next "
                             "message to use them.");
    } else if (status && status->kind == MCPManager::Status::Kind::failed) {
        text += QStringLiteral("), but connecting failed: ") + status->message + QStringLiteral(". ")
            + QStringLiteral("It is saved in Settings \u2192 MCP; the user can fix it there, or you can call mcp_add "
                             "again with corrected settings.");
    } else {
        text += QStringLiteral("). It is still connecting; its tools appear in the next message once ready.");
    }
    co_return text;
}

AgentToolDefinition MCPRemoveTool::definition() const
{
    return { QStringLiteral("mcp_remove"),
             QStringLiteral("Remove a user-added MCP server from this app's settings by name. The user confirms first."),
             QString::fromUtf8(removeParameters) };
}

std::optional<QString> MCPRemoveTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "name");
}

// Removes the first configuration whose name matches and returns at once, so changing the list
// inside the loop cannot upset the index.
QCoro::Task<QString> MCPRemoveTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    const QString name = trimmedString(arguments, "name");
    QList<MCPServerConfig> configs = mcpstore::loadServerConfigs();
    for (qsizetype i = 0; i < configs.size(); ++i) {
        if (configs[i].name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // takeAt hands the configuration over by value; its id and its stored spelling of the name
        // are still needed after it has left the list.
        const MCPServerConfig removed = configs.takeAt(i);
        managerOf(m_manager).stop(removed.idText(), false);
        mcpstore::saveServerConfigs(configs);
        co_return QStringLiteral("Removed MCP server ") + quoted(removed.name)
            + QStringLiteral(". Its tools are gone from the next message on.");
    }
    // Reached only when nothing matched. The error lists the stored names so that the model can
    // try again with a right one.
    QStringList known;
    for (const MCPServerConfig &config : configs)
        known.append(config.name);
    throw AgentToolError(QStringLiteral("No MCP server named ") + quoted(name) + QStringLiteral(". Known: ")
                         + (known.isEmpty() ? QStringLiteral("(none)") : known.join(QStringLiteral(", ")))
                         + QLatin1Char('.'));
}

} // namespace halvern
