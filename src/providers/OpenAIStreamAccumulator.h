#pragma once

#include "model/values/MessagePart.h"
#include "providers/StreamValues.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::AIService {

// Folds the chunks of an OpenAI-style chat-completions stream (or one whole response) into
// reasoning, text, tool calls, finish reason and usage. Owned by one stream loop, one request.
class OpenAIStreamAccumulator {
public:
    explicit OpenAIStreamAccumulator(QString idTag = makeIdTag()) : idTag(std::move(idTag)) {}

    QString text;      // as received, untrimmed
    QString reasoning;
    std::optional<QString> finishReason;
    std::optional<TokenUsage> usage;
    QList<ToolCallPart> calls;    // in order of first appearance, nameless ones included
    QHash<qint64, int> callSlots; // the stream's tool-call "index" to a position in calls
    QString idTag;

    // Throws APIError::provider for an error chunk, leaving the accumulator unchanged.
    void ingestOpenAIChunk(const nlohmann::json &chunk);
    void ingestOpenAIChunk(const simdjson::dom::element &chunk); // the same, for streamed chunks
    // A complete, non-streamed response; same rules, with "message" in place of "delta".
    void ingestOpenAIMessage(const nlohmann::json &response);

    // The reply so far: reasoning, text, then the named calls. Does not change the accumulator.
    QList<MessagePart> parts() const;

private:
    template<typename J>
    void ingest(const J &object, bool whole);
    template<typename J>
    void applyDelta(const J &delta);
    template<typename J>
    void applyToolCallDelta(const J &element);
    int startCall();
};

// The "arguments" of a tool call's function object as text: a string unchanged, an array or
// object as compact JSON, anything else empty.
QString argumentsText(const nlohmann::json &function);
QString argumentsText(const simdjson::dom::element &function);

} // namespace halvern::AIService
