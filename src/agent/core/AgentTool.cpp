/*
 * Supplies a tool's fallback answers and the path from a tool name to a finished result. A tool
 * that overrides none of the defaults has no summary, no rule key and no dangerous calls. Ordinary
 * failures of a run are folded into its result, so the caller handles them as a value.
 */
#include "agent/core/AgentTool.h"

#include "platform/async/CancelToken.h"
#include "platform/errors/LocalizedError.h"

namespace halvern {

std::optional<QString> AgentTool::summary(const AgentToolArguments &) const
{
    return std::nullopt;
}

QString AgentTool::ruleKey(const AgentToolArguments &) const
{
    return {};
}

bool AgentTool::isDangerousCall(const AgentToolArguments &) const
{
    return false;
}

AgentToolPtr findTool(const QList<AgentToolPtr> &tools, const QString &name)
{
    for (const AgentToolPtr &tool : tools) {
        // Null entries are skipped. A null return means no match, and executeToolCall dereferences
        // its tool, so callers must test for it first.
        if (tool && tool->definition().name == name)
            return tool;
    }
    return nullptr;
}

std::optional<QString> stringArgument(const AgentToolArguments &arguments, const char *key)
{
    if (!arguments.is_object())
        return std::nullopt;
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<ToolResultPart> executeToolCall(AgentToolPtr tool, QString callID, AgentToolArguments arguments,
                                            AgentToolContext context, CancelToken token)
{
    ToolResultPart result;
    result.callID = callID;
    std::exception_ptr failure;
    try {
        result.output = co_await tool->run(std::move(arguments), std::move(context), token);
        result.outcome = ToolResultPart::Outcome::success;
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        result.output = QStringLiteral("Error: ") + describeError(failure);
        result.outcome = ToolResultPart::Outcome::error;
    }
    co_return result;
}

} // namespace halvern
