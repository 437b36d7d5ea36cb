#pragma once

#include "model/values/MessagePart.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <optional>

// Pieces both wire dialects share: token counts, the provider error text inside a chunk or a
// response, the tool calls of a reply, tool parameter schemas and the tag for unnamed calls.
namespace halvern::AIService {

// The prompt (input) and completion (output) tokens of one request.
struct TokenUsage {
    qint64 input = 0;
    qint64 output = 0;

    TokenUsage() = default;
    TokenUsage(qint64 input, qint64 output) : input(input), output(output) {}
    friend bool operator==(const TokenUsage &, const TokenUsage &) = default;

    nlohmann::json toJson() const { return {{"input", input}, {"output", output}}; }
    // Needs both keys as integers; nothing otherwise. Other keys are ignored.
    static std::optional<TokenUsage> fromJson(const nlohmann::json &object);
};

size_t qHash(const TokenUsage &usage, size_t seed = 0);

// The provider's error text inside a chunk or a response: the "message" (even empty) or "msg"
// of an "error" object, the localised unknown-provider text for an error object without them,
// or a non-empty "error" string. Nothing when there is no error.
std::optional<QString> errorMessage(const nlohmann::json &object);
std::optional<QString> errorMessage(const simdjson::dom::element &object);

// Usage of a chat-completions chunk: needs "prompt_tokens"; a missing completion count is 0.
std::optional<TokenUsage> parseOpenAIUsage(const nlohmann::json &value);
std::optional<TokenUsage> parseOpenAIUsage(const simdjson::dom::element &value);

// The payloads of the tool-call parts, in order.
QList<ToolCallPart> toolCalls(const QList<MessagePart> &parts);

// A tool's parameter schema: the JSON object of the text, or an empty object schema.
nlohmann::json parameterSchema(const QString &text);

// 8 lowercase hexadecimal characters that name calls arriving without an id, fresh per request.
QString makeIdTag();

} // namespace halvern::AIService
