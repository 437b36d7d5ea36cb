#pragma once

#include "agent/core/AgentTool.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace halvern {

// Where a turn gets the tools of the user's MCP servers. The MCP manager implements it and
// installs itself at start-up; until then the supply is empty. Main thread only.
class MCPToolSupply {
public:
    virtual ~MCPToolSupply() = default;

    // Starts the enabled servers that are not running and returns the tools of the ready ones,
    // servers in entry order and each server's tools in its order. Never fails; servers that
    // fail contribute nothing. Concurrent callers share the starts in flight.
    virtual QCoro::Task<QList<AgentToolPtr>> ensureStarted() = 0;

    // "mcp_add" then "mcp_remove", built fresh for a code-mode turn; none without MCP servers.
    virtual QList<AgentToolPtr> administrationTools() { return {}; }

    // The installed supply (the empty one when none is installed).
    static std::shared_ptr<MCPToolSupply> shared();
    static void install(std::shared_ptr<MCPToolSupply> supply);
};

// The supply of a process without MCP servers.
class EmptyMCPToolSupply final : public MCPToolSupply {
public:
    QCoro::Task<QList<AgentToolPtr>> ensureStarted() override;
};

// What the runner calls at the start of a turn not in plan mode: the shared supply's tools,
// keeping only tools whose names begin "mcp__" and are unique, with the execute access class.
// When `token` is cancelled while it waits, the empty list comes back at once and the starts
// already begun go on.
QCoro::Task<QList<AgentToolPtr>> mcpToolsForTurn(CancelToken token);

} // namespace halvern
