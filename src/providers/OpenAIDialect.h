#pragma once

#include "model/account/RequestIDSink.h"
#include "model/values/AgentToolDefinition.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "platform/net/HttpClient.h"
#include "providers/ConversationHistory.h"
#include "providers/StepTypes.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

// The OpenAI-style chat-completions dialect: request body and stream loop, and the pieces the
// messages dialect and the driver share with it.
namespace halvern::AIService {

// Hosts that take a "thinking" switch next to "reasoning_effort".
inline constexpr const char *thinkingSwitchDomains[] = {"deepseek.com", "volces.com"};
// The host that refuses reasoning echoed back in assistant messages.
inline constexpr const char *openAIDomain = "openai.com";

bool usesThinkingSwitch(const QString &baseURL);
bool echoesReasoning(const QString &baseURL);

// A stored assistant reply split into model turns; turns with neither text nor calls are dropped.
QList<AssistantStep> steps(const QList<MessagePart> &parts);
// The stored result of a call, or an "interrupted" one when there is none.
ToolResultPart result(const QString &callID, const QHash<QString, ToolResultPart> &results);

nlohmann::json chatCompletionBody(const QString &model, const QList<ChatPayloadMessage> &messages,
                                  const QString &systemPrompt, std::optional<ReasoningLevel> reasoning,
                                  bool sendsThinkingSwitch, bool echoesReasoning,
                                  const QList<AgentToolDefinition> &tools);

// The response's Content-Type names an event stream.
bool isEventStream(const HttpStream &response);

// Adds a closing notice when a text reply was cut at the output limit.
StreamedStep appendingLengthCutNotice(StreamedStep step);
inline constexpr const char *lengthCutNotice = "[Reply cut off: the model reached its output length limit.]";

// One streamed step. `emitter` must outlive the returned task.
QCoro::Task<StreamedStep> streamOpenAI(QString baseURL, QString apiKey, QString model,
                                       QList<ChatPayloadMessage> messages, QString systemPrompt,
                                       std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                       PartsEmitter &emitter, CancelToken token = {}, RequestContext context = {});

} // namespace halvern::AIService
