/*
 * Hashes message parts, joins their visible text and converts them to and from stored JSON.
 * Encoding turns each part into an object with toJson and dumps the array; decoding parses the
 * array and hands each element to messagePartFromJson together with its index for error messages.
 * Both directions take the kind's raw name from RawEnumTraits as "type" and keep the payload under
 * a member of the same name, so the two switches must stay in step. A DecodingError passes through
 * the decoders to the caller, except in the variant for views, which turns it into an empty list.
 */
#include "model/values/MessagePart.h"

#include "model/values/DecodingError.h"
#include "platform/json/OutsideJson.h"

namespace halvern {

// An absent optional and one holding an empty string compare unequal, yet value_or gives an empty
// text for both. Hashing has_value() as well feeds different input for the two.
size_t qHash(const ReasoningPart &part, size_t seed)
{
    return qHashMulti(seed, part.text, part.signature.has_value(), part.signature.value_or(QString()),
                      part.redactedData.has_value(), part.redactedData.value_or(QString()));
}

size_t qHash(const ToolCallPart &part, size_t seed)
{
    return qHashMulti(seed, part.id, part.name, part.input);
}

size_t qHash(const ToolResultPart &part, size_t seed)
{
    return qHashMulti(seed, part.callID, part.output, int(part.outcome));
}

size_t qHash(const MessagePart &part, size_t seed)
{
    // The kind goes into the seed first, so parts of different kinds with similar strings start
    // from different seeds.
    seed = qHashMulti(seed, int(part.kind()));
    switch (part.kind()) {
    case MessagePart::Kind::text: return qHash(*part.text(), seed);
    case MessagePart::Kind::reasoning: return qHash(*part.reasoning(), seed);
    case MessagePart::Kind::toolCall: return qHash(*part.toolCall(), seed);
    case MessagePart::Kind::toolResult: return qHash(*part.toolResult(), seed);
    }
    return seed;
}

QString MessagePart::joinedText(const QList<MessagePart> &parts)
{
    // For example, the texts " Hi ", a reasoning part, "  " and "Bye" give "Hi", a blank line,
    // then "Bye": the reasoning part has no text() and the blank text adds no separator.
    QStringList texts;
    for (const MessagePart &part : parts) {
        if (const QString *text = part.text()) {
            // trimmed() removes Unicode white space and line breaks at both ends.
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                texts.append(trimmed);
        }
    }
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<nlohmann::json> ToolCallPart::decodeArguments(const QString &input)
{
    const QString trimmed = input.trimmed();
    // Blank input is answered before parsing because an empty text is not valid JSON; a call
    // without arguments therefore reads as {}.
    if (trimmed.isEmpty())
        return nlohmann::json::object();
    // Arguments come from a model: absurd nesting reads as not JSON.
    std::optional<nlohmann::json> value = OutsideJson::parse(trimmed.toUtf8());
    // Valid JSON of another type is refused too: "[1]" and "3" parse but give nothing.
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

nlohmann::ordered_json toJson(const MessagePart &part)
{
    // ordered_json writes members in the order they are added, so "type" comes first and equal
    // parts give the same text.
    nlohmann::ordered_json object;
    object["type"] = json::toStd(rawValue(part.kind()));
    switch (part.kind()) {
    case MessagePart::Kind::text:
        object["text"] = json::toStd(*part.text());
        break;
    case MessagePart::Kind::reasoning: {
        const ReasoningPart &r = *part.reasoning();
        nlohmann::ordered_json payload;
        payload["text"] = json::toStd(r.text);
        // An absent optional leaves its key out instead of writing null, while a present but empty
        // string is written as "".
        if (r.signature)
            payload["signature"] = json::toStd(*r.signature);
        if (r.redactedData)
            payload["redactedData"] = json::toStd(*r.redactedData);
        object["reasoning"] = std::move(payload);
        break;
    }
    case MessagePart::Kind::toolCall: {
        const ToolCallPart &c = *part.toolCall();
        nlohmann::ordered_json payload;
        payload["id"] = json::toStd(c.id);
        payload["name"] = json::toStd(c.name);
        payload["input"] = json::toStd(c.input);
        object["toolCall"] = std::move(payload);
        break;
    }
    case MessagePart::Kind::toolResult: {
        const ToolResultPart &r = *part.toolResult();
        nlohmann::ordered_json payload;
        payload["callID"] = json::toStd(r.callID);
        payload["output"] = json::toStd(r.output);
        payload["outcome"] = json::toStd(rawValue(r.outcome));
        object["toolResult"] = std::move(payload);
        break;
    }
    }
    return object;
}

MessagePart messagePartFromJson(const nlohmann::json &value, const QString &where)
{
    const auto &object = json::requireObject(value, where);
    // The kind decides which payload member is read below; members belonging to other kinds are
    // not looked at.
    const MessagePart::Kind kind = json::requireRawEnum<MessagePart::Kind>(object, "type", where);
    // Extends the path used in error messages: "[1]" with "reasoning" gives "[1].reasoning", and
    // an empty `where` gives just "reasoning".
    const auto sub = [&](const char *key) { return where.isEmpty() ? QString::fromLatin1(key) : where + u'.' + QLatin1StringView(key); };
    switch (kind) {
    case MessagePart::Kind::text:
        return MessagePart(json::requireString(object, "text", where));
    case MessagePart::Kind::reasoning: {
        const auto &payload = json::requireObject(json::requireMember(object, "reasoning", where), sub("reasoning"));
        ReasoningPart r;
        r.text = json::requireString(payload, "text", sub("reasoning"));
        r.signature = json::optionalString(payload, "signature", sub("reasoning"));
        r.redactedData = json::optionalString(payload, "redactedData", sub("reasoning"));
        return MessagePart(std::move(r));
    }
    case MessagePart::Kind::toolCall: {
        const auto &payload = json::requireObject(json::requireMember(object, "toolCall", where), sub("toolCall"));
        ToolCallPart c;
        c.id = json::requireString(payload, "id", sub("toolCall"));
        c.name = json::requireString(payload, "name", sub("toolCall"));
        c.input = json::requireString(payload, "input", sub("toolCall"));
        return MessagePart(std::move(c));
    }
    case MessagePart::Kind::toolResult: {
        const auto &payload = json::requireObject(json::requireMember(object, "toolResult", where), sub("toolResult"));
        ToolResultPart r;
        r.callID = json::requireString(payload, "callID", sub("toolResult"));
        r.output = json::requireString(payload, "output", sub("toolResult"));
        // The outcome must be one of the names listed in RawEnumTraits for Outcome, so renaming
        // one there makes lists stored with the old name fail to decode.
        r.outcome = json::requireRawEnum<ToolResultPart::Outcome>(payload, "outcome", sub("toolResult"));
        return MessagePart(std::move(r));
    }
    }
    // Each kind returns inside the switch, so only a kind added without a case of its own would
    // get here.
    throw DecodingError(QStringLiteral("Unknown part kind"));
}

QByteArray encodeMessageParts(const QList<MessagePart> &parts)
{
    // Starts as an explicit array because a default-constructed value is null: an empty list must
    // be written as [], which decodeMessageParts accepts as an array.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const MessagePart &part : parts)
        array.push_back(toJson(part));
    return json::dump(array);
}

QList<MessagePart> decodeMessageParts(const QByteArray &data)
{
    const nlohmann::json root = json::parse(data);
    json::requireArray(root);
    QList<MessagePart> parts;
    parts.reserve(qsizetype(root.size()));
    // The index counts from zero, so a fault in the second element is reported at "[1]". A throw
    // here discards the parts already decoded.
    for (size_t i = 0; i < root.size(); ++i)
        parts.append(messagePartFromJson(root[i], QStringLiteral("[%1]").arg(i)));
    return parts;
}

QList<MessagePart> decodeMessagePartsOrEmpty(const QString &json)
{
    try {
        // One bad element empties the whole result, even when the elements before it were good.
        // Exceptions other than DecodingError still reach the caller.
        return decodeMessageParts(json.toUtf8());
    } catch (const DecodingError &) {
        return {};
    }
}

} // namespace halvern
