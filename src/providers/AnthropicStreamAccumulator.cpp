/*
 * Folds messages-stream events, or one whole response, into blocks keyed by provider index and
 * turns those blocks into message parts. Streamed events all pass through ingestEvent, which opens
 * a block, hands later pieces to applyBlockDelta and records the stop reason and usage, while
 * ingestAnthropicMessage fills the same fields from a complete response in one go. The readers are
 * templates so that one body serves both nlohmann and simdjson values. parts() only reads the
 * block map, so it can be called in mid-stream as well as at the end.
 */
#include "providers/AnthropicStreamAccumulator.h"

#include "platform/i18n/Localization.h"
#include "platform/json/CheckedNumbers.h"
#include "providers/APIError.h"
#include "providers/JsonRead.h"

namespace halvern::AIService {

namespace {

using Acc = AnthropicStreamAccumulator;

// A field that json::text cannot supply becomes an empty string, so a block can be built from a
// start object that leaves fields out.
template<typename J>
QString textOr(const J &object, std::string_view key)
{
    return json::text(object, key).value_or(QString());
}

// Never returns, so callers need no return after it. The localized text is used only when the
// payload yields no message of its own.
template<typename J>
[[noreturn]] void throwProviderError(const J &object)
{
    throw APIError::provider(errorMessage(object).value_or(localized(QStringLiteral("api.error.unknownProvider"))));
}

// A block of the given start or content type; nothing for types this client does not know.
template<typename J>
std::optional<Acc::Block> blockFrom(const J &object, bool whole)
{
    const auto type = json::text(object, "type");
    if (!type)
        return std::nullopt;
    if (*type == u"text")
        return Acc::TextBlock{textOr(object, "text")};
    if (*type == u"thinking")
        return Acc::ThinkingBlock{textOr(object, "thinking"), textOr(object, "signature")};
    if (*type == u"redacted_thinking")
        return Acc::RedactedThinkingBlock{textOr(object, "data")};
    if (*type == u"tool_use") {
        // While streaming, the input arrives through deltas; a whole response carries it here.
        QString input;
        if (whole) {
            const auto value = json::member(object, "input");
            std::optional<QString> text;
            if (value && json::isContainer(*value))
                text = json::compactText(*value);
            // A call whose input is absent or not a container still gets JSON text, namely an
            // empty object.
            input = text.value_or(QStringLiteral("{}"));
        }
        return Acc::ToolUseBlock{textOr(object, "id"), textOr(object, "name"), input};
    }
    return std::nullopt;
}

} // namespace

bool AnthropicStreamAccumulator::ingestAnthropicEvent(const nlohmann::json &event)
{
    return ingestEvent(event);
}

bool AnthropicStreamAccumulator::ingestAnthropicEvent(const simdjson::dom::element &event)
{
    return ingestEvent(event);
}

// Incomplete or unknown events are skipped and return false. True comes from message_stop alone,
// so a caller can use the result as its signal to stop reading.
template<typename J>
bool AnthropicStreamAccumulator::ingestEvent(const J &event)
{
    const auto type = json::text(event, "type");
    if (!type)
        return false;
    if (*type == u"content_block_start") {
        const auto index = json::integer(event, "index");
        const auto start = json::object(event, "content_block");
        if (!index || !start)
            return false;
        // A second start for the same index replaces the block there. An unknown block type stores
        // nothing, so its index stays free.
        if (auto block = blockFrom(*start, false))
            blocks[*index] = std::move(*block);
    } else if (*type == u"content_block_delta") {
        const auto index = json::integer(event, "index");
        const auto delta = json::object(event, "delta");
        if (index && delta)
            applyBlockDelta(*delta, *index);
    } else if (*type == u"message_start") {
        // Here usage sits inside the nested message object, whereas message_delta carries it at
        // the top level of the event.
        if (const auto message = json::object(event, "message"))
            applyUsage(json::member(*message, "usage"));
    } else if (*type == u"message_delta") {
        // An event without a stop reason leaves one recorded earlier in place.
        if (const auto delta = json::object(event, "delta"))
            if (auto reason = json::text(*delta, "stop_reason"))
                stopReason = reason;
        applyUsage(json::member(event, "usage"));
    } else if (*type == u"message_stop") {
        isFinished = true;
        return true;
    } else if (*type == u"error") {
        throwProviderError(event);
    }
    return false;
}

void AnthropicStreamAccumulator::ingestAnthropicMessage(const nlohmann::json &response)
{
    // Errors are checked before any field is assigned, so a response that throws leaves the
    // accumulator as it was. An "error" member is enough, even when the type says otherwise.
    if (json::text(response, "type") == QStringLiteral("error") || json::member(response, "error"))
        throwProviderError(response);
    stopReason = json::text(response, "stop_reason");
    applyUsage(json::member(response, "usage"));
    if (const nlohmann::json *content = json::objectList(response, "content")) {
        qint64 index = 0;
        json::forEachElement(*content, [&](const nlohmann::json &element) {
            if (auto block = blockFrom(element, true))
                blocks[index] = std::move(*block);
            // The index advances for skipped elements too, so keys match positions in the array:
            // text, an unknown type, then tool_use gives keys 0 and 2.
            ++index;
        });
    }
    isFinished = true;
}

template<typename J>
void AnthropicStreamAccumulator::applyBlockDelta(const J &delta, qint64 index)
{
    const auto type = json::text(delta, "type");
    if (!type)
        return;
    // Looked up with find because operator[] would insert an empty TextBlock for a delta that has
    // no block yet.
    const auto it = blocks.find(index);
    Block *block = it == blocks.end() ? nullptr : &it->second;
    if (*type == u"text_delta") {
        const QString piece = textOr(delta, "text");
        // Text with no block at its index, or with a block of another kind there, starts a new
        // text block holding this piece. Thinking deltas below follow the same rule.
        if (auto *text = block ? std::get_if<TextBlock>(block) : nullptr)
            text->text += piece;
        else
            blocks[index] = TextBlock{piece};
    } else if (*type == u"thinking_delta") {
        const QString piece = textOr(delta, "thinking");
        if (auto *thinking = block ? std::get_if<ThinkingBlock>(block) : nullptr)
            thinking->text += piece;
        else
            blocks[index] = ThinkingBlock{piece, QString()};
    } else if (*type == u"signature_delta") {
        // A signature only extends an existing thinking block. Without one it is dropped, because
        // it would have no reasoning text to belong to.
        if (auto *thinking = block ? std::get_if<ThinkingBlock>(block) : nullptr)
            thinking->signature += textOr(delta, "signature");
    } else if (*type == u"input_json_delta") {
        // Pieces are joined as raw text, since one alone need not be valid JSON: {"a" followed by
        // :1} gives {"a":1}. Without a tool block there is no name to call, so the piece is
        // dropped.
        if (auto *tool = block ? std::get_if<ToolUseBlock>(block) : nullptr)
            tool->json += textOr(delta, "partial_json");
    }
}

template<typename M>
void AnthropicStreamAccumulator::applyUsage(const M &usage)
{
    if (!usage || !json::isObject(*usage))
        return;
    bool any = false;
    qint64 sum = 0;
    // The input count is the sum of all three keys, so cached tokens are included: 10, 200 and
    // 3000 give 3210. `any` tells a reported zero from no report at all.
    for (const char *key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
        if (const auto count = json::count(*usage, key)) {
            any = true;
            sum = CheckedNumbers::saturatingAdd(sum, *count);
        }
    }
    // A later usage whose input counts add up to 0 does not wipe a known count.
    if (any && (sum > 0 || !inputTokens))
        inputTokens = sum;
    // The latest output count replaces the earlier one and is not added to it: reports of 1 and
    // then 57 leave 57.
    if (const auto output = json::count(*usage, "output_tokens"))
        outputTokens = output;
}

QList<MessagePart> AnthropicStreamAccumulator::parts() const
{
    QList<MessagePart> out;
    for (const auto &[index, block] : blocks)
        if (auto part = partForBlockAt(index, block))
            out.append(std::move(*part));
    return out;
}

std::optional<MessagePart> AnthropicStreamAccumulator::partForBlockAt(qint64 index, const Block &block) const
{
    if (const auto *text = std::get_if<TextBlock>(&block)) {
        // Whitespace decides only whether the block is dropped; a block that is kept goes out
        // untrimmed.
        if (text->text.trimmed().isEmpty())
            return std::nullopt;
        return MessagePart(text->text);
    }
    if (const auto *thinking = std::get_if<ThinkingBlock>(&block)) {
        // A signature without text is still worth keeping, so both must be empty before the block
        // is dropped.
        if (thinking->text.isEmpty() && thinking->signature.isEmpty())
            return std::nullopt;
        std::optional<QString> signature;
        if (!thinking->signature.isEmpty())
            signature = thinking->signature;
        return MessagePart(ReasoningPart{thinking->text, signature, std::nullopt});
    }
    if (const auto *redacted = std::get_if<RedactedThinkingBlock>(&block)) {
        if (redacted->data.isEmpty())
            return std::nullopt;
        return MessagePart(ReasoningPart{QString(), std::nullopt, redacted->data});
    }
    // The other three alternatives have returned by now, so this std::get cannot throw.
    const auto &tool = std::get<ToolUseBlock>(block);
    if (tool.name.isEmpty())
        return std::nullopt;
    // The made-up id depends only on idTag and index, so repeated calls to parts() agree and two
    // calls without ids stay distinct. Tag "ab" at index 2 gives "toolu_ab_2".
    const QString id = tool.id.isEmpty() ? QStringLiteral("toolu_%1_%2").arg(idTag).arg(index) : tool.id;
    return MessagePart(ToolCallPart{id, tool.name, tool.json.isEmpty() ? QStringLiteral("{}") : tool.json});
}

} // namespace halvern::AIService
