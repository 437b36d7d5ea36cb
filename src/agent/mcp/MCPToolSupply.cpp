#include "agent/mcp/MCPToolSupply.h"

#include "platform/async/SharedTask.h"

#include <QSet>

namespace halvern {

namespace {
std::shared_ptr<MCPToolSupply> &installed()
{
    static std::shared_ptr<MCPToolSupply> supply = std::make_shared<EmptyMCPToolSupply>();
    return supply;
}

// The runner relies on these; a supply that breaks them must not widen the turn's tools.
QList<AgentToolPtr> wellFormed(const QList<AgentToolPtr> &tools)
{
    QList<AgentToolPtr> kept;
    QSet<QString> names;
    for (const AgentToolPtr &tool : tools) {
        if (!tool)
            continue;
        const QString name = tool->definition().name;
        if (!name.startsWith(QLatin1String("mcp__")) || names.contains(name)
            || tool->accessClass() != AgentToolAccess::execute)
            continue;
        names.insert(name);
        kept.append(tool);
    }
    return kept;
}
} // namespace

std::shared_ptr<MCPToolSupply> MCPToolSupply::shared()
{
    return installed();
}

void MCPToolSupply::install(std::shared_ptr<MCPToolSupply> supply)
{
    installed() = supply ? std::move(supply) : std::make_shared<EmptyMCPToolSupply>();
}

QCoro::Task<QList<AgentToolPtr>> EmptyMCPToolSupply::ensureStarted()
{
    co_return QList<AgentToolPtr>();
}

QCoro::Task<QList<AgentToolPtr>> mcpToolsForTurn(CancelToken token)
{
    if (token.isCancelled())
        co_return QList<AgentToolPtr>();
    std::shared_ptr<MCPToolSupply> supply = MCPToolSupply::shared();
    // Started as a shared task so a cancelled turn can stop waiting while the starts go on;
    // the task keeps the supply alive until it ends.
    auto started = SharedTask<QList<AgentToolPtr>>::start([supply]() { return supply->ensureStarted(); });
    QList<AgentToolPtr> tools;
    try {
        tools = co_await started.result(token);
    } catch (...) {
        // Cancelled, or a supply that failed against its promise: no MCP tools this turn.
        tools.clear();
    }
    QList<AgentToolPtr> kept = wellFormed(tools);
    co_return kept;
}

} // namespace halvern
