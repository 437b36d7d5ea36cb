#pragma once

#include "model/values/MessagePart.h"
#include "providers/StreamValues.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <map>
#include <optional>
#include <variant>

namespace halvern::AIService {

// Folds the typed events of an Anthropic-style messages stream (or one whole response) into
// numbered content blocks, the stop reason and the token counts. One stream loop, one request.
class AnthropicStreamAccumulator {
public:
    struct TextBlock {
        QString text;
        friend bool operator==(const TextBlock &, const TextBlock &) = default;
    };
    struct ThinkingBlock {
        QString text;
        QString signature;
        friend bool operator==(const ThinkingBlock &, const ThinkingBlock &) = default;
    };
    struct RedactedThinkingBlock {
        QString data;
        friend bool operator==(const RedactedThinkingBlock &, const RedactedThinkingBlock &) = default;
    };
    struct ToolUseBlock {
        QString id;
        QString name;
        QString json; // the input object's text, built from pieces, never parsed while streaming
        friend bool operator==(const ToolUseBlock &, const ToolUseBlock &) = default;
    };
    using Block = std::variant<TextBlock, ThinkingBlock, RedactedThinkingBlock, ToolUseBlock>;

    explicit AnthropicStreamAccumulator(QString idTag = makeIdTag()) : idTag(std::move(idTag)) {}

    std::map<qint64, Block> blocks; // by the provider's block index, kept in ascending order
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    QString idTag;
    std::optional<QString> stopReason;
    bool isFinished = false;

    // True for "message_stop". Throws APIError::provider for an "error" event.
    bool ingestAnthropicEvent(const nlohmann::json &event);
    bool ingestAnthropicEvent(const simdjson::dom::element &event); // the same, for streamed events
    // A complete, non-streamed response; sets isFinished. Throws APIError::provider for an error.
    void ingestAnthropicMessage(const nlohmann::json &response);

    // The parts of the blocks in ascending index order. Does not change the accumulator.
    QList<MessagePart> parts() const;

private:
    template<typename J>
    bool ingestEvent(const J &event);
    template<typename J>
    void applyBlockDelta(const J &delta, qint64 index);
    template<typename M>
    void applyUsage(const M &usage); // a pointer or optional element: test, then dereference
    std::optional<MessagePart> partForBlockAt(qint64 index, const Block &block) const;
};

} // namespace halvern::AIService
