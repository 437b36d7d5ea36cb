#pragma once

#include "model/values/RawEnum.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

namespace halvern {

// Reasoning the model showed before answering; signature and redacted payload go back unchanged.
struct ReasoningPart {
    QString text;
    std::optional<QString> signature;
    std::optional<QString> redactedData;
    friend bool operator==(const ReasoningPart &, const ReasoningPart &) = default;
};

// One call of a tool requested by the model; `input` is the arguments as JSON text.
struct ToolCallPart {
    QString id;
    QString name;
    QString input;
    friend bool operator==(const ToolCallPart &, const ToolCallPart &) = default;

    // The arguments as a JSON object: blank input gives an empty object; input that is not one
    // JSON object (or is nested deeper than a sane limit) gives nothing. Never fails.
    static std::optional<nlohmann::json> decodeArguments(const QString &input);
};

// The result that answers the tool call whose id is `callID`.
struct ToolResultPart {
    enum class Outcome { success, error, denied, interrupted };
    QString callID;
    QString output;
    Outcome outcome = Outcome::success;
    friend bool operator==(const ToolResultPart &, const ToolResultPart &) = default;
};

template<>
struct RawEnumTraits<ToolResultPart::Outcome> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<ToolResultPart::Outcome, const char *>, 4> cases{{
        {ToolResultPart::Outcome::success, "success"},
        {ToolResultPart::Outcome::error, "error"},
        {ToolResultPart::Outcome::denied, "denied"},
        {ToolResultPart::Outcome::interrupted, "interrupted"},
    }};
};

// One element of a reply: text, reasoning, a tool call or a tool result.
class MessagePart {
public:
    enum class Kind { text, reasoning, toolCall, toolResult };

    MessagePart() = default; // an empty text part
    MessagePart(QString text) : m_payload(std::move(text)) {}
    MessagePart(ReasoningPart reasoning) : m_payload(std::move(reasoning)) {}
    MessagePart(ToolCallPart call) : m_payload(std::move(call)) {}
    MessagePart(ToolResultPart result) : m_payload(std::move(result)) {}

    Kind kind() const { return Kind(m_payload.index()); }
    // The payload of that kind, or null for another kind.
    const QString *text() const { return std::get_if<QString>(&m_payload); }
    const ReasoningPart *reasoning() const { return std::get_if<ReasoningPart>(&m_payload); }
    const ToolCallPart *toolCall() const { return std::get_if<ToolCallPart>(&m_payload); }
    const ToolResultPart *toolResult() const { return std::get_if<ToolResultPart>(&m_payload); }

    friend bool operator==(const MessagePart &, const MessagePart &) = default;

    // The visible text: text parts trimmed, empty ones dropped, joined with a blank line.
    static QString joinedText(const QList<MessagePart> &parts);

private:
    std::variant<QString, ReasoningPart, ToolCallPart, ToolResultPart> m_payload;
};

template<>
struct RawEnumTraits<MessagePart::Kind> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<MessagePart::Kind, const char *>, 4> cases{{
        {MessagePart::Kind::text, "text"},
        {MessagePart::Kind::reasoning, "reasoning"},
        {MessagePart::Kind::toolCall, "toolCall"},
        {MessagePart::Kind::toolResult, "toolResult"},
    }};
};

size_t qHash(const ReasoningPart &part, size_t seed = 0);
size_t qHash(const ToolCallPart &part, size_t seed = 0);
size_t qHash(const ToolResultPart &part, size_t seed = 0);
size_t qHash(const MessagePart &part, size_t seed = 0);

// JSON form of one part: {"type": kind, <kind>: payload}.
nlohmann::ordered_json toJson(const MessagePart &part);
// Throws DecodingError; `where` names the element in messages ("[1]").
MessagePart messagePartFromJson(const nlohmann::json &object, const QString &where = {});

// The stored form of a list: a UTF-8 JSON array. Decoding is all or nothing (throws DecodingError
// at the first bad element); encoding does not fail.
QByteArray encodeMessageParts(const QList<MessagePart> &parts);
QList<MessagePart> decodeMessageParts(const QByteArray &data);
// For views handed parts as JSON text: a list that does not decode shows as no parts.
QList<MessagePart> decodeMessagePartsOrEmpty(const QString &json);

} // namespace halvern
