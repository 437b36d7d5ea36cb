#pragma once

#include "agent/core/AgentTool.h"

#include <QPointer>

namespace halvern {

class MCPManager;

// "mcp_add": adds a server to the settings (or updates the one of that name) and restarts it.
// Every call asks the user first; the prompt names the environment variables and headers that
// will be stored, never their values.
class MCPAddTool final : public AgentTool {
public:
    explicit MCPAddTool(QPointer<MCPManager> manager = {}) : m_manager(std::move(manager)) {}
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &) const override { return neverRuleKey(); }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool alwaysAsks() const override { return true; }

private:
    QPointer<MCPManager> m_manager;
};

// "mcp_remove": deletes a user-added server by name. Always asks first.
class MCPRemoveTool final : public AgentTool {
public:
    explicit MCPRemoveTool(QPointer<MCPManager> manager = {}) : m_manager(std::move(manager)) {}
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &) const override { return neverRuleKey(); }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool alwaysAsks() const override { return true; }

private:
    QPointer<MCPManager> m_manager;
};

} // namespace halvern
