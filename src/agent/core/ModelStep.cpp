#include "agent/core/ModelStep.h"

namespace halvern {

ModelStepFunction providerModelStep()
{
    // A lambda picks the record overload of streamStep, which reads the provider before it waits.
    return [](const ProviderRecord &provider, QString apiKey, QString modelID, QList<MessageRecord *> messages,
              QString systemPrompt, ReasoningLevel reasoning, QList<AgentToolDefinition> tools,
              AIService::PartsHandler onPartial, CancelToken token, RequestContext context) {
        return AIService::streamStep(provider, std::move(apiKey), std::move(modelID), std::move(messages),
                                     std::move(systemPrompt), reasoning, std::move(tools), std::move(onPartial),
                                     std::move(token), std::move(context));
    };
}

} // namespace halvern
