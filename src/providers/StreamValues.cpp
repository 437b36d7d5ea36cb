/*
 * Reads provider JSON and tool-call parts into plain values for the wire dialects. The error and
 * usage readers are each written once as a template over the JSON type, and the public overloads
 * for nlohmann and simdjson only forward to them, so both parsers obey the same rules. No state is
 * kept between calls, so each result depends on its argument alone, except for the random tag and
 * the localised fallback text.
 */
#include "providers/StreamValues.h"

#include "platform/i18n/Localization.h"
#include "platform/json/OutsideJson.h"
#include "providers/JsonRead.h"

#include <QHashFunctions>
#include <QUuid>

namespace halvern::AIService {

std::optional<TokenUsage> TokenUsage::fromJson(const nlohmann::json &object)
{
    const auto input = json::integer(object, "input");
    const auto output = json::integer(object, "output");
    if (!input || !output)
        return std::nullopt;
    return TokenUsage(*input, *output);
}

size_t qHash(const TokenUsage &usage, size_t seed)
{
    return qHashMulti(seed, usage.input, usage.output);
}

namespace {

// An "error" object always yields some text: {"error": {"code": 5}} passes both lookups and gets
// the localised fallback, while {"error": ""} counts as no error.
template<typename J>
std::optional<QString> errorMessageOf(const J &object)
{
    if (const auto error = json::object(object, "error")) {
        if (auto message = json::text(*error, "message"))
            return message;
        if (auto msg = json::text(*error, "msg"))
            return msg;
        return localized(QStringLiteral("api.error.unknownProvider"));
    }
    if (auto text = json::text(object, "error"); text && !text->isEmpty())
        return text;
    return std::nullopt;
}

template<typename J>
std::optional<TokenUsage> openAIUsageOf(const J &value)
{
    if (!json::isObject(value))
        return std::nullopt;
    // A usage names its prompt count; each count is then read on its own, so one that is out of
    // range or negative reads as 0 and the other is kept.
    const auto promptValue = json::member(value, "prompt_tokens");
    if (!promptValue || !json::isNumber(*promptValue))
        return std::nullopt;
    const auto prompt = json::count(value, "prompt_tokens");
    const auto completion = json::count(value, "completion_tokens");
    // With a prompt of -1 and a completion of 7 the result is (0, 7); with no readable count at
    // all there is no usage, rather than a false 0/0.
    if (!prompt && !completion)
        return std::nullopt;
    return TokenUsage(prompt.value_or(0), completion.value_or(0));
}

} // namespace

std::optional<QString> errorMessage(const nlohmann::json &object)
{
    return errorMessageOf(object);
}

std::optional<QString> errorMessage(const simdjson::dom::element &object)
{
    return errorMessageOf(object);
}

std::optional<TokenUsage> parseOpenAIUsage(const nlohmann::json &value)
{
    return openAIUsageOf(value);
}

std::optional<TokenUsage> parseOpenAIUsage(const simdjson::dom::element &value)
{
    return openAIUsageOf(value);
}

QList<ToolCallPart> toolCalls(const QList<MessagePart> &parts)
{
    QList<ToolCallPart> calls;
    for (const MessagePart &part : parts)
        if (const ToolCallPart *call = part.toolCall())
            calls.append(*call);
    return calls;
}

nlohmann::json parameterSchema(const QString &text)
{
    std::optional<nlohmann::json> value = OutsideJson::parse(text.toUtf8());
    // Valid JSON of another kind, such as "[]", gets the fallback too, so callers can rely on an
    // object.
    if (value && value->is_object())
        return std::move(*value);
    return {{"type", "object"}, {"properties", nlohmann::json::object()}};
}

QString makeIdTag()
{
    // Id128 gives 32 hexadecimal digits without braces or dashes, so the first 8 hold no
    // separator.
    return QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

} // namespace halvern::AIService
