// How the runner goes through the tool calls of one model step.
#include "agent/runner/AgentRunner.h"
#include "agent/runner/ToolResultTexts.h"

#include <vector>

namespace halvern {

namespace {

bool isMediaCall(const QList<AgentToolPtr> &tools, const ToolCallPart &call)
{
    const AgentToolPtr tool = findTool(tools, call.name);
    return tool && tool->accessClass() == AgentToolAccess::media;
}

// Consecutive media calls form one group that runs together; every other call is alone.
QList<QList<ToolCallPart>> groupCalls(const QList<AgentToolPtr> &tools, const QList<ToolCallPart> &calls)
{
    QList<QList<ToolCallPart>> groups;
    bool lastWasMedia = false;
    for (const ToolCallPart &call : calls) {
        const bool media = isMediaCall(tools, call);
        if (media && lastWasMedia)
            groups.last().append(call);
        else
            groups.append(QList<ToolCallPart>{call});
        lastWasMedia = media;
    }
    return groups;
}

// One call of a concurrent group; its failure stops the rest of the group at once.
QCoro::Task<ToolResultPart> executeInGroup(AgentRunner *runner, ToolCallPart call, CancelToken bag)
{
    std::exception_ptr failure;
    try {
        auto executing = runner->execute(call, bag);
        const ToolResultPart result = co_await executing;
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    bag.cancel();
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<bool> AgentRunner::runToolCalls(QList<ToolCallPart> calls, CancelToken token)
{
    bool denied = false;
    bool skip = false;
    const QList<QList<ToolCallPart>> groups = groupCalls(m_tools, calls);
    for (const QList<ToolCallPart> &group : groups) {
        QList<std::optional<ToolResultPart>> outcomes(group.size());
        QList<qsizetype> approved;
        for (qsizetype i = 0; i < group.size(); ++i) {
            token.throwIfCancelled();
            if (skip) {
                for (qsizetype j = i; j < group.size(); ++j)
                    outcomes[j] = ToolResultPart{group[j].id, ToolResultTexts::skipped(), ToolResultPart::Outcome::denied};
                break;
            }
            const ToolCallPart call = group[i];
            auto gating = dispatchToolCall(call, token);
            const std::optional<ToolResultPart> finished = co_await gating;
            if (!finished) {
                approved.append(i);
                continue;
            }
            outcomes[i] = *finished;
            if (finished->outcome == ToolResultPart::Outcome::denied) {
                denied = true;
                skip = true;
            }
        }

        if (approved.size() == 1) {
            const ToolCallPart call = group[approved.first()];
            auto executing = execute(call, token);
            const ToolResultPart result = co_await executing;
            outcomes[approved.first()] = result;
        } else if (approved.size() > 1) {
            QList<ToolCallPart> together;
            for (qsizetype index : std::as_const(approved))
                together.append(group[index]);
            auto runningTogether = runConcurrently(together, token);
            const QList<ToolResultPart> results = co_await runningTogether;
            for (qsizetype k = 0; k < approved.size(); ++k)
                outcomes[approved[k]] = results[k];
        }

        for (const std::optional<ToolResultPart> &slot : std::as_const(outcomes)) {
            if (slot) {
                m_committed.append(MessagePart(truncatedResult(*slot)));
                publish(m_committed, true);
            }
        }
        token.throwIfCancelled();
    }
    co_return denied;
}

QCoro::Task<QList<ToolResultPart>> AgentRunner::runConcurrently(QList<ToolCallPart> calls, CancelToken token)
{
    // The group's own token stands for the bag of its tasks: stopping the turn stops them all,
    // and so does the first failure among them.
    const CancelToken bag = token.child();
    std::vector<QCoro::Task<ToolResultPart>> tasks;
    tasks.reserve(size_t(calls.size()));
    for (const ToolCallPart &call : std::as_const(calls))
        tasks.push_back(executeInGroup(this, call, bag));
    QList<ToolResultPart> results;
    std::exception_ptr failure;
    bool failureIsStop = false;
    // Every task is awaited, also after a failure, so none outlives the runner. The turn ends
    // with the failure that stopped the group, not with the stops it caused in the others.
    for (QCoro::Task<ToolResultPart> &task : tasks) {
        try {
            ToolResultPart result = co_await task;
            results.append(result);
        } catch (const Cancelled &) {
            if (!failure) {
                failure = std::current_exception();
                failureIsStop = true;
            }
        } catch (...) {
            if (!failure || failureIsStop) {
                failure = std::current_exception();
                failureIsStop = false;
            }
        }
    }
    if (failure && token.isCancelled())
        throw Cancelled();
    if (failure)
        std::rethrow_exception(failure);
    co_return results;
}

} // namespace halvern
