#include "providers/OpenAIStreamAccumulator.h"

#include "providers/APIError.h"
#include "providers/JsonRead.h"

namespace halvern::AIService {

namespace {

bool isBlank(const QString &s)
{
    for (const QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

void appendUtf8(QString &target, const nlohmann::json &value)
{
    const auto &s = value.get_ref<const std::string &>();
    target.append(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

} // namespace

QString argumentsText(const nlohmann::json &function)
{
    const nlohmann::json *arguments = json::member(function, "arguments");
    if (!arguments)
        return {};
    if (arguments->is_string())
        return *json::text(function, "arguments");
    if (arguments->is_array() || arguments->is_object())
        return json::compactText(*arguments).value_or(QString());
    return {};
}

void OpenAIStreamAccumulator::ingestOpenAIChunk(const nlohmann::json &chunk)
{
    ingest(chunk, false);
}

void OpenAIStreamAccumulator::ingestOpenAIMessage(const nlohmann::json &response)
{
    ingest(response, true);
}

void OpenAIStreamAccumulator::ingest(const nlohmann::json &object, bool whole)
{
    if (auto error = errorMessage(object))
        throw APIError::provider(*error);
    if (const nlohmann::json *value = json::member(object, "usage"))
        if (auto parsed = parseOpenAIUsage(*value))
            usage = parsed;
    const nlohmann::json *choices = json::objectList(object, "choices");
    if (!choices || choices->empty())
        return;
    const nlohmann::json &first = choices->front();
    if (auto reason = json::text(first, "finish_reason"); reason && (whole || !reason->isEmpty()))
        finishReason = reason;
    if (const nlohmann::json *delta = json::object(first, whole ? "message" : "delta"))
        applyDelta(*delta);
}

void OpenAIStreamAccumulator::applyDelta(const nlohmann::json &delta)
{
    if (const nlohmann::json *content = json::member(delta, "content"); content && content->is_string())
        appendUtf8(text, *content);
    const nlohmann::json *reasoningContent = json::member(delta, "reasoning_content");
    if (reasoningContent && reasoningContent->is_string()) {
        appendUtf8(reasoning, *reasoningContent);
    } else if (const nlohmann::json *alt = json::member(delta, "reasoning"); alt && alt->is_string()) {
        appendUtf8(reasoning, *alt);
    }
    if (const nlohmann::json *toolCalls = json::objectList(delta, "tool_calls"))
        for (const nlohmann::json &element : *toolCalls)
            applyToolCallDelta(element);
}

int OpenAIStreamAccumulator::startCall()
{
    calls.append(ToolCallPart{});
    return int(calls.size() - 1);
}

void OpenAIStreamAccumulator::applyToolCallDelta(const nlohmann::json &element)
{
    std::optional<QString> id = json::text(element, "id");
    if (id && id->isEmpty())
        id.reset();
    const nlohmann::json *function = json::object(element, "function");
    std::optional<QString> name = function ? json::text(*function, "name") : std::nullopt;
    if (name && name->isEmpty())
        name.reset();
    const QString piece = function ? argumentsText(*function) : QString();
    const std::optional<qint64> index = json::integer(element, "index");

    int d = -1;
    if (index && callSlots.contains(*index)) {
        d = callSlots.value(*index);
        // A new id on a known index is a new call that reuses the index.
        if (id && !calls[d].id.isEmpty() && calls[d].id != *id) {
            d = startCall();
            callSlots.insert(*index, d);
        }
    } else if (index) {
        d = startCall();
        callSlots.insert(*index, d);
    } else if (id) {
        for (int i = 0; i < calls.size(); ++i) {
            if (calls[i].id == *id) {
                d = i;
                break;
            }
        }
        if (d < 0)
            d = startCall();
    } else if (name) {
        d = startCall();
    } else {
        d = calls.isEmpty() ? startCall() : int(calls.size() - 1);
    }

    ToolCallPart &call = calls[d];
    if (id && call.id.isEmpty())
        call.id = *id;
    if (name && call.name.isEmpty())
        call.name = *name;
    call.input += piece;
}

QList<MessagePart> OpenAIStreamAccumulator::parts() const
{
    QList<MessagePart> out;
    if (!reasoning.isEmpty())
        out.append(ReasoningPart{reasoning, std::nullopt, std::nullopt});
    if (!isBlank(text))
        out.append(text);
    for (int i = 0; i < calls.size(); ++i) {
        const ToolCallPart &call = calls[i];
        if (call.name.isEmpty())
            continue;
        const QString id = call.id.isEmpty() ? QStringLiteral("call_%1_%2").arg(idTag).arg(i) : call.id;
        out.append(ToolCallPart{id, call.name, call.input});
    }
    return out;
}

} // namespace halvern::AIService
