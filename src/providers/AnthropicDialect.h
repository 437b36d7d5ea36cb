#pragma once

#include "model/account/RequestIDSink.h"
#include "model/values/AgentToolDefinition.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "providers/ConversationHistory.h"
#include "providers/StepTypes.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

// The Anthropic-style messages dialect: extended-thinking choice, request body and stream loop.
namespace halvern::AIService {

// The extended-thinking setting of one request.
struct AnthropicThinking {
    enum class Kind { adaptive, enabled, disabled, betweenTools };
    Kind kind = Kind::disabled;
    QString effort;       // adaptive: "low", "medium", "high" or "max"
    bool summarized = false; // adaptive
    int budgetTokens = 0; // enabled

    static AnthropicThinking adaptive(QString effort, bool summarized)
    {
        return {Kind::adaptive, std::move(effort), summarized, 0};
    }
    static AnthropicThinking enabled(int budget) { return {Kind::enabled, {}, false, budget}; }
    static AnthropicThinking disabled() { return {Kind::disabled, {}, false, 0}; }
    static AnthropicThinking betweenTools() { return {Kind::betweenTools, {}, false, 0}; }
    friend bool operator==(const AnthropicThinking &, const AnthropicThinking &) = default;
};

// Models that predate extended thinking.
bool lacksExtendedThinking(const QString &model);
// The setting for a model at a level; none means no "thinking" field.
std::optional<AnthropicThinking> anthropicThinking(const QString &model, std::optional<ReasoningLevel> reasoning);

nlohmann::json anthropicBody(const QString &model, const QList<ChatPayloadMessage> &messages,
                             const QString &systemPrompt, const std::optional<AnthropicThinking> &thinking,
                             const QList<AgentToolDefinition> &tools);

// Appends a message, merging it into the last one when that has the same role.
void appendMessage(const char *role, const nlohmann::json &content, nlohmann::json &messages);
// A message content as blocks: a non-empty string as one text block, an array unchanged.
nlohmann::json contentBlocks(const nlohmann::json &content);

// One streamed step. `emitter` must outlive the returned task.
QCoro::Task<StreamedStep> streamAnthropic(QString baseURL, QString apiKey, QString model,
                                          QList<ChatPayloadMessage> messages, QString systemPrompt,
                                          std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                          PartsEmitter &emitter, CancelToken token = {}, RequestContext context = {});

} // namespace halvern::AIService
