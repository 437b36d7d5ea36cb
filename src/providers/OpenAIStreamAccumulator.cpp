/*
 * Folds chat-completions JSON, either stream chunks or one whole message, into text, reasoning,
 * tool calls, usage and a finish reason. Each ingest adds to the same members, so chunks must come
 * in stream order, and parts gives a snapshot at any point between them. The reading code is
 * templated on the JSON type, so nlohmann and simdjson values take the same path from ingest
 * through applyDelta to applyToolCallDelta.
 */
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

// Arguments normally come as a string, often only a fragment of JSON, and are passed on unparsed.
// An object or array is written out as compact JSON; a missing or other value gives an empty text.
template<typename J>
QString argumentsTextOf(const J &function)
{
    const auto arguments = json::member(function, "arguments");
    if (!arguments)
        return {};
    if (json::isString(*arguments))
        return *json::text(function, "arguments");
    if (json::isContainer(*arguments))
        return json::compactText(*arguments).value_or(QString());
    return {};
}

} // namespace

QString argumentsText(const nlohmann::json &function)
{
    return argumentsTextOf(function);
}

QString argumentsText(const simdjson::dom::element &function)
{
    return argumentsTextOf(function);
}

void OpenAIStreamAccumulator::ingestOpenAIChunk(const nlohmann::json &chunk)
{
    ingest(chunk, false);
}

void OpenAIStreamAccumulator::ingestOpenAIChunk(const simdjson::dom::element &chunk)
{
    ingest(chunk, false);
}

void OpenAIStreamAccumulator::ingestOpenAIMessage(const nlohmann::json &response)
{
    ingest(response, true);
}

// `whole` selects "message" over "delta". An error in the object throws before anything is stored
// from it, and usage is replaced, not summed, when a later object carries it.
template<typename J>
void OpenAIStreamAccumulator::ingest(const J &object, bool whole)
{
    if (auto error = errorMessage(object))
        throw APIError::provider(*error);
    if (const auto value = json::member(object, "usage"))
        if (auto parsed = parseOpenAIUsage(*value))
            usage = parsed;
    size_t count = 0;
    const auto choices = json::objectList(object, "choices", &count);
    if (!choices || count == 0)
        return;
    bool first = true;
    json::forEachElement(*choices, [&](const auto &choice) {
        if (!first)
            return; // only the first choice is read
        first = false;
        // In a stream an empty reason is ignored, so it neither overwrites a real one nor passes
        // for the end of the reply.
        if (auto reason = json::text(choice, "finish_reason"); reason && (whole || !reason->isEmpty()))
            finishReason = reason;
        if (const auto delta = json::object(choice, whole ? "message" : "delta"))
            applyDelta(*delta);
    });
}

template<typename J>
void OpenAIStreamAccumulator::applyDelta(const J &delta)
{
    if (const auto content = json::member(delta, "content"); content && json::isString(*content))
        json::appendText(text, *content);
    // "reasoning" is read only when "reasoning_content" holds no string, so a server that sends
    // both doesn't have its reasoning doubled.
    const auto reasoningContent = json::member(delta, "reasoning_content");
    if (reasoningContent && json::isString(*reasoningContent)) {
        json::appendText(reasoning, *reasoningContent);
    } else if (const auto alt = json::member(delta, "reasoning"); alt && json::isString(*alt)) {
        json::appendText(reasoning, *alt);
    }
    if (const auto toolCalls = json::objectList(delta, "tool_calls"))
        json::forEachElement(*toolCalls, [&](const auto &element) { applyToolCallDelta(element); });
}

// Returns a position and not a reference, since a later append may move the elements.
int OpenAIStreamAccumulator::startCall()
{
    calls.append(ToolCallPart{});
    return int(calls.size() - 1);
}

// Finds the call a fragment belongs to by index, else by id; failing both, a name starts a new
// call and a bare fragment joins the last one. Fragments {index 0, id "a", name "f"}, {index 0,
// arguments "{"} and {index 0, arguments "}"} thus become one call with input "{}".
template<typename J>
void OpenAIStreamAccumulator::applyToolCallDelta(const J &element)
{
    std::optional<QString> id = json::text(element, "id");
    // An empty id counts as absent; otherwise it would differ from the stored id and start a new
    // call.
    if (id && id->isEmpty())
        id.reset();
    const auto function = json::object(element, "function");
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

    // Taken after the last possible startCall, as an append could leave the reference dangling. Id
    // and name keep their first value, while argument pieces are joined.
    ToolCallPart &call = calls[d];
    if (id && call.id.isEmpty())
        call.id = *id;
    if (name && call.name.isEmpty())
        call.name = *name;
    call.input += piece;
}

// The order is reasoning, text, calls, whatever order they arrived in. Calls still without a name
// are held back.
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
        // The number is the position in `calls`, counting nameless ones too, so a made-up id stays
        // the same between snapshots until a real id arrives.
        const QString id = call.id.isEmpty() ? QStringLiteral("call_%1_%2").arg(idTag).arg(i) : call.id;
        out.append(ToolCallPart{id, call.name, call.input});
    }
    return out;
}

} // namespace halvern::AIService
