#pragma once

#include "agent/core/AgentTool.h"
#include "mcp/manager/MCPToolInfo.h"

#include <QPointer>
#include <QStringList>

#include <optional>
#include <utility>

namespace halvern {

class MCPManager;

// What one tool's function name is made from: a stable key (entry id + "/" + tool name), the
// server's display name and the tool's own name.
struct MCPToolNameRequest {
    QString key;
    QString serverName;
    QString toolName;
};

// One tool of an MCP server offered to the model. Its function name is "mcp__" + server part +
// "__" + tool part: at most 64 ASCII letters, digits, "_" and "-", with "_" and six hex digits of
// a hash when characters were lost, cut or would collide.
class MCPAgentTool final : public AgentTool {
public:
    static constexpr int maxNameLength = 64;

    MCPAgentTool(QString serverID, QString serverName, MCPToolInfo info, QString functionName,
                 QPointer<MCPManager> manager = {});

    const QString &serverID() const { return m_serverID; }
    const QString &serverName() const { return m_serverName; }
    const MCPToolInfo &info() const { return m_info; }

    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &) const override { return {}; }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool isDangerousCall(const AgentToolArguments &) const override { return false; }

    // Naming steps.
    static std::pair<QString, bool> sanitizedNamePart(const QString &text, const QString &fallback);
    static QString hashSuffix(const QString &text);
    static QString functionName(const QString &server, const QString &tool,
                                const std::optional<QString> &disambiguator = std::nullopt);
    // One unique name per request, in order.
    static QStringList functionNames(const QList<MCPToolNameRequest> &requests);

    // "Server · tool" for a tool-call name: the registered title, else read from the name;
    // nothing for names that are no MCP tool's.
    static std::optional<QString> displayTitle(const QString &name);
    static void registerTitle(const QString &functionName, const QString &title);

private:
    QString m_serverID;
    QString m_serverName;
    MCPToolInfo m_info;
    QString m_functionName;
    QPointer<MCPManager> m_manager;
};

} // namespace halvern
