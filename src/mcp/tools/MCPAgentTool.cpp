/*
 * Offers one tool of an MCP server to the model and makes the function names such tools go by.
 * Calls are forwarded to MCPManager::callTool under the tool's own name, never the function name.
 * A function name is built by cleaning the server and tool parts, adding a hash where needed and
 * cutting the parts to fit; functionNames then makes a whole batch unique. Display titles live in
 * one registry shared by the process, with the name itself as the fallback.
 */
#include "mcp/tools/MCPAgentTool.h"

#include "mcp/manager/MCPManager.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>

namespace halvern {

namespace {
// Created on first use. The map has no lock, so registering and looking up must not run at the
// same time.
QHash<QString, QString> &titleRegistry()
{
    static QHash<QString, QString> registry;
    return registry;
}

// Spelled out as ASCII ranges because QChar::isLetterOrNumber() would also accept letters such as
// "é".
bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Numbers JSON cannot carry make the arguments unsummarisable, as they would be for the model.
bool expressible(const nlohmann::json &value)
{
    // dump() would write NaN or infinity as null and so misstate the arguments.
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const nlohmann::json &child : value) {
            if (!expressible(child))
                return false;
        }
    }
    return true;
}
} // namespace

MCPAgentTool::MCPAgentTool(QString serverID, QString serverName, MCPToolInfo info, QString functionName,
                           QPointer<MCPManager> manager)
    : m_serverID(std::move(serverID)), m_serverName(std::move(serverName)), m_info(std::move(info)),
      m_functionName(std::move(functionName)), m_manager(std::move(manager))
{
}

AgentToolDefinition MCPAgentTool::definition() const
{
    return { m_functionName, QStringLiteral("[MCP server ") + m_serverName + QStringLiteral("] ") + m_info.description,
             m_info.inputSchemaJSON };
}

std::optional<QString> MCPAgentTool::summary(const AgentToolArguments &arguments) const
{
    if (!arguments.is_object() || !expressible(arguments))
        return m_info.name;
    QString json;
    try {
        // Keys come out sorted; slashes are escaped as the summaries have always shown them.
        json = QString::fromStdString(arguments.dump()).replace(QLatin1Char('/'), QStringLiteral("\\/"));
    } catch (...) {
        // dump() throws on strings that are not valid UTF-8; the bare tool name is shown then.
        return m_info.name;
    }
    return m_serverName + QStringLiteral(" \u00B7 ") + m_info.name + QLatin1Char(' ') + json.left(300);
}

QCoro::Task<QString> MCPAgentTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken token)
{
    MCPManager *manager = m_manager ? m_manager.data() : &MCPManager::shared();
    const QString serverID = m_serverID;
    const QString tool = m_info.name;
    QString text = co_await manager->callTool(serverID, tool, arguments, token);
    co_return text;
}

// Returns the cleaned part and whether the hash suffix is needed. Each grapheme becomes one
// character, so "café" gives "caf_" and is lossy. "my server" gives "my_server" and is not, since
// only non-ASCII input sets the flag; functionNames settles clashes between such names.
std::pair<QString, bool> MCPAgentTool::sanitizedNamePart(const QString &text, const QString &fallback)
{
    QString part;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary() returns -1 past the end, which ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        part.append(cluster.size() == 1 && isNameCharacter(cluster.front()) ? cluster.front() : QChar('_'));
        start = end;
    }
    // Nothing readable is left, as with "日本", which becomes "__". The fallback is flagged lossy so
    // that the hash tells such names apart.
    if (part.isEmpty() || std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c == QLatin1Char('_'); }))
        return { fallback, true };
    const bool lossy = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7F; });
    return { part, lossy };
}

// A 32-bit FNV-1a over the UTF-8 bytes, relying on unsigned wraparound. The low 24 bits are padded
// to six digits, so 0xab12 gives "00ab12". Changing this would change the suffixed names.
QString MCPAgentTool::hashSuffix(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QString MCPAgentTool::functionName(const QString &server, const QString &tool, const std::optional<QString> &disambiguator)
{
    const auto [serverPart, serverLossy] = sanitizedNamePart(server, QStringLiteral("server"));
    const auto [toolPart, toolLossy] = sanitizedNamePart(tool, QStringLiteral("tool"));
    const qsizetype fixed = 7; // "mcp__" and "__"
    const qsizetype parts = maxNameLength - fixed;
    const bool needsSuffix = serverLossy || toolLossy || disambiguator.has_value()
        || serverPart.size() + toolPart.size() > parts;
    QString suffix;
    if (needsSuffix) {
        // The null characters mark where each part ends, so "ab" with "c" and "a" with "bc" hash
        // differently.
        const QString hashed = server + QChar(0) + tool + QChar(0) + disambiguator.value_or(QString());
        suffix = QLatin1Char('_') + hashSuffix(hashed);
    }
    const qsizetype room = parts - suffix.size();
    qsizetype serverKeep = serverPart.size();
    qsizetype toolKeep = toolPart.size();
    if (serverKeep + toolKeep > room) {
        // The tool gets half the room, or more if the server part is short. Parts of 40 and 30
        // need a suffix, leaving 57 - 7 = 50, and keep 25 each: 5 + 25 + 2 + 25 + 7 = 64. Parts of
        // 10 and 60 keep 10 and 40.
        toolKeep = qMin(qMax(room / 2, room - serverPart.size()), toolPart.size());
        serverKeep = qMin(room - toolKeep, serverPart.size());
    }
    return QStringLiteral("mcp__") + serverPart.left(serverKeep) + QStringLiteral("__") + toolPart.left(toolKeep) + suffix;
}

QStringList MCPAgentTool::functionNames(const QList<MCPToolNameRequest> &requests)
{
    QStringList bases;
    QHash<QString, int> counts;
    for (const MCPToolNameRequest &request : requests) {
        bases.append(functionName(request.serverName, request.toolName));
        // Counted before any name is given out, so every request in a clash gets a suffix from its
        // key, whatever its position.
        counts[bases.last()] += 1;
    }
    QStringList names;
    QSet<QString> taken;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const MCPToolNameRequest &request = requests[i];
        QString name = bases[i];
        if (counts.value(name) > 1)
            name = functionName(request.serverName, request.toolName, request.key);
        // Short hashes can still meet and keys can repeat, so "#2", "#3" and so on are added to
        // the key until the name is free.
        for (int counter = 2; taken.contains(name); ++counter)
            name = functionName(request.serverName, request.toolName, request.key + QLatin1Char('#') + QString::number(counter));
        taken.insert(name);
        names.append(name);
    }
    return names;
}

std::optional<QString> MCPAgentTool::displayTitle(const QString &name)
{
    if (!name.startsWith(QLatin1String("mcp__")))
        return std::nullopt;
    if (titleRegistry().contains(name))
        return titleRegistry().value(name);
    // Without a registered title, the first "__" after the prefix separates server from tool:
    // "mcp__fs__read__file" gives "fs · read__file". A hash suffix stays visible.
    const QStringList pieces = name.mid(5).split(QStringLiteral("__"));
    if (pieces.size() < 2)
        return std::nullopt;
    return pieces.first() + QStringLiteral(" \u00B7 ") + pieces.mid(1).join(QStringLiteral("__"));
}

void MCPAgentTool::registerTitle(const QString &functionName, const QString &title)
{
    titleRegistry().insert(functionName, title);
}

} // namespace halvern
