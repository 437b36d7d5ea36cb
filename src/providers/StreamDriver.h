#pragma once

#include "model/account/RequestIDSink.h"
#include "model/values/AgentToolDefinition.h"
#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "providers/APIError.h"
#include "providers/ConversationHistory.h"
#include "providers/StepTypes.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace halvern {
class MessageRecord;
class ProviderRecord;
} // namespace halvern

// The provider client's entry point for one model step, in either wire dialect.
namespace halvern::AIService {

// What a step reads of a provider record, taken before the first suspension.
struct ProviderSettings {
    bool isEnabled = true;
    QString baseURL;
    ProviderKind kind = ProviderKind::custom;
    QList<ModelOption> models;

    ProviderSettings() = default;
    ProviderSettings(bool isEnabled, QString baseURL, ProviderKind kind, QList<ModelOption> models)
        : isEnabled(isEnabled), baseURL(std::move(baseURL)), kind(kind), models(std::move(models))
    {
    }
    static ProviderSettings of(const ProviderRecord &provider);
};

using PartsHandler = std::function<void(const QList<MessagePart> &)>;

// Throws the first failing check: providerDisabled, missingAPIKey (blank, or holding control
// characters that must never reach a header), missingModel, invalidBaseURL.
void validateProvider(const ProviderSettings &provider, const QString &apiKey, const QString &modelID);

// Whether a provider's refusal reads as "this model takes no tools".
bool isToolsUnsupportedError(const APIError &error);

// The dialect of the provider's kind.
QCoro::Task<StreamedStep> streamDialect(ProviderKind kind, QString baseURL, QString apiKey, QString model,
                                        QList<ChatPayloadMessage> messages, QString systemPrompt,
                                        std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                        PartsEmitter &emitter, CancelToken token, RequestContext context);

// One model step over the stored conversation. `onPartial` gets the reply so far on the main
// thread, at most every 60 ms. When tools are refused (or a tool-offering step comes back
// empty) and the history holds no tool traffic, the step is repeated once without tools and
// the model is remembered as tool-less for 72 hours. The provider and the messages are read
// before the call first waits.
QCoro::Task<StreamedStep> streamStep(const ProviderRecord &provider, QString apiKey, QString modelID,
                                     QList<MessageRecord *> messages, QString systemPrompt, ReasoningLevel reasoning,
                                     QList<AgentToolDefinition> tools, PartsHandler onPartial,
                                     CancelToken token = {}, RequestContext context = {});

// The same over already-read settings; the driver's work after the records were read.
QCoro::Task<StreamedStep> streamStep(ProviderSettings provider, QString apiKey, QString modelID,
                                     QList<MessageRecord *> messages, QString systemPrompt, ReasoningLevel reasoning,
                                     QList<AgentToolDefinition> tools, PartsHandler onPartial,
                                     CancelToken token = {}, RequestContext context = {});

} // namespace halvern::AIService
