#pragma once

#include "agent/core/AgentTool.h"

#include <QList>

namespace halvern {

// The agent tools that manage the user's character library on the service. They hold only
// their definitions; what a call does joins with the roleplay library, and until then a call
// fails with a plain message and the tool set does not offer them.

class RoleplayListCharactersTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class RoleplayCreateCharactersTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

// Deleting cannot be undone, so every call is put to the user and no rule may allow it.
class RoleplayDeleteCharactersTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    QString ruleKey(const AgentToolArguments &) const override { return neverRuleKey(); }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool alwaysAsks() const override { return true; }
};

// list, create, delete, in this order, built fresh on each call.
QList<AgentToolPtr> makeCharacterTools();

} // namespace halvern
