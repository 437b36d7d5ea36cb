#pragma once

#include "providers/StreamDriver.h"

#include <functional>

namespace halvern {

// One model step as the agent's own model calls (sub-agent, compaction) make it: the signature
// of AIService::streamStep, held as a function so tests can script the model's answers.
using ModelStepFunction = std::function<QCoro::Task<AIService::StreamedStep>(
    const ProviderRecord &provider, QString apiKey, QString modelID, QList<MessageRecord *> messages,
    QString systemPrompt, ReasoningLevel reasoning, QList<AgentToolDefinition> tools,
    AIService::PartsHandler onPartial, CancelToken token, RequestContext context)>;

// The provider client's real step.
ModelStepFunction providerModelStep();

} // namespace halvern
