#pragma once

#include "agent/core/AgentTool.h"
#include "agent/core/ModelStep.h"

#include <QList>

namespace halvern {

// "task": hands a read-only research job to a short model loop with a fresh context and only
// the four reading tools of the project; its report comes back as the call's result, so the
// file content it reads stays out of the conversation.
class SubagentTool : public AgentTool {
public:
    static constexpr int stepLimit = 15;

    // `step` replaces the provider call in tests.
    explicit SubagentTool(ModelStepFunction step = providerModelStep()) : m_step(std::move(step)) {}

    AgentToolDefinition definition() const override;
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;

private:
    ModelStepFunction m_step;
};

// One call of the sub-agent among `tools`: an unknown name or undecodable input is an error
// result the sub-agent reads; a tool failure is "Error: " and its description.
QCoro::Task<ToolResultPart> runSubagentToolCall(QList<AgentToolPtr> tools, ToolCallPart call,
                                                AgentToolContext context, CancelToken token);

} // namespace halvern
