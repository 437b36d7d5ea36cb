/*
 * Runs one chat-completions step: stored messages become a JSON request body, the body is sent,
 * and the reply is gathered by an accumulator into message parts. streamOpenAI drives this and has
 * chatCompletionBody build the body, where steps cuts each stored assistant reply into turns and
 * result finds the answer to each call. The reply may be an event stream or one whole body; both
 * end as a StreamedStep. Body and request outlive a single attempt so that the loop can send them
 * again.
 */
#include "providers/OpenAIDialect.h"

#include "platform/async/WorkerPool.h"
#include "platform/json/OutsideJson.h"
#include "providers/AttachmentPayloads.h"
#include "providers/Endpoints.h"
#include "providers/OpenAIStreamAccumulator.h"
#include "providers/ProviderRequests.h"

#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <chrono>

namespace halvern::AIService {

namespace {

const char *roleName(MessageRole role)
{
    switch (role) {
    case MessageRole::assistant: return "assistant";
    case MessageRole::system: return "system";
    case MessageRole::user: break;
    }
    return "user";
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Arguments go back verbatim when they decode to an object. Cut-off JSON, an array such as "[1]"
// or blank text is replaced by "{}", so the history always carries an object. Blank text has its
// own test, whatever decodeArguments makes of it.
QString argumentsToSend(const ToolCallPart &call)
{
    const auto decoded = ToolCallPart::decodeArguments(call.input);
    if (decoded && decoded->is_object() && !call.input.trimmed().isEmpty())
        return call.input;
    return QStringLiteral("{}");
}

// Each turn gives one assistant entry followed by one "tool" entry per call, in call order, so a
// turn with two calls gives three entries. The API expects every call to be answered, and result
// supplies an answer even where none was stored.
nlohmann::json assistantEntries(const ChatPayloadMessage &message, bool echo)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const AssistantStep &step : steps(message.parts)) {
        nlohmann::json entry = {{"role", "assistant"}};
        // A turn made only of calls has null content, not an empty string.
        if (step.text.isEmpty() && !step.calls.isEmpty())
            entry["content"] = nullptr;
        else
            entry["content"] = utf8(step.text);
        if (!step.calls.isEmpty()) {
            nlohmann::json calls = nlohmann::json::array();
            for (const ToolCallPart &call : step.calls)
                calls.push_back({{"id", utf8(call.id)},
                                 {"type", "function"},
                                 {"function", {{"name", utf8(call.name)}, {"arguments", utf8(argumentsToSend(call))}}}});
            entry["tool_calls"] = calls;
            // Reasoning is echoed only for turns with calls; the reasoning of a plain text turn is
            // not sent.
            if (echo) {
                QString reasoning;
                for (const ReasoningPart &r : step.reasoning)
                    reasoning += r.text;
                if (!reasoning.isEmpty())
                    entry["reasoning_content"] = utf8(reasoning);
            }
        }
        entries.push_back(entry);
        for (const ToolCallPart &call : step.calls)
            entries.push_back({{"role", "tool"},
                               {"tool_call_id", utf8(call.id)},
                               {"content", utf8(result(call.id, step.results).output)}});
    }
    return entries;
}

} // namespace

// An empty host means no switch here, whereas echoesReasoning treats it as a host other than
// OpenAI's and answers true.
bool usesThinkingSwitch(const QString &baseURL)
{
    const QString host = baseHost(baseURL);
    for (const char *domain : thinkingSwitchDomains)
        if (!host.isEmpty() && hostIsWithin(host, QString::fromLatin1(domain)))
            return true;
    return false;
}

bool echoesReasoning(const QString &baseURL)
{
    const QString host = baseHost(baseURL);
    return host.isEmpty() || !hostIsWithin(host, QString::fromLatin1(openAIDomain));
}

// Gathers parts into `current` and closes it when the next part can't belong to the same turn:
// text or reasoning after a call or result, or a call after a result. Calls in a row stay together
// as parallel calls. Text, call a, call b, result a, result b, text gives two turns: the first
// holds both calls with their results, the second only the last text.
QList<AssistantStep> steps(const QList<MessagePart> &parts)
{
    QList<AssistantStep> out;
    AssistantStep current;
    // Both flags describe the part just handled: whether it was a call or a result, and whether it
    // was a result. Each branch sets them again after a possible close, since close doesn't reset
    // them.
    bool afterCallOrResult = false;
    bool afterResults = false;
    // Resets `current` even when the turn is dropped, so reasoning or results of a dropped turn
    // don't leak into the next one.
    const auto close = [&] {
        if (!current.text.trimmed().isEmpty() || !current.calls.isEmpty())
            out.append(current);
        current = AssistantStep();
    };
    for (const MessagePart &part : parts) {
        if (const ToolResultPart *r = part.toolResult()) {
            // Keyed by call id, so a later result for the same call replaces the earlier one.
            current.results.insert(r->callID, *r);
            afterCallOrResult = afterResults = true;
        } else if (const ToolCallPart *c = part.toolCall()) {
            if (afterResults)
                close();
            current.calls.append(*c);
            afterCallOrResult = true;
            afterResults = false;
        } else if (const ReasoningPart *r = part.reasoning()) {
            if (afterCallOrResult)
                close();
            current.reasoning.append(*r);
            afterCallOrResult = afterResults = false;
        } else if (const QString *t = part.text()) {
            if (afterCallOrResult)
                close();
            // Separate text parts of one turn become paragraphs, with no leading blank line before
            // the first.
            if (!current.text.isEmpty())
                current.text += QStringLiteral("\n\n");
            current.text += *t;
            afterCallOrResult = afterResults = false;
        }
    }
    close();
    return out;
}

ToolResultPart result(const QString &callID, const QHash<QString, ToolResultPart> &results)
{
    const auto it = results.find(callID);
    if (it != results.end())
        return *it;
    return ToolResultPart{callID, QStringLiteral("Tool call was interrupted before it finished."),
                          ToolResultPart::Outcome::interrupted};
}

nlohmann::json chatCompletionBody(const QString &model, const QList<ChatPayloadMessage> &messages,
                                  const QString &systemPrompt, std::optional<ReasoningLevel> reasoning,
                                  bool sendsThinkingSwitch, bool echo, const QList<AgentToolDefinition> &tools)
{
    nlohmann::json entries = nlohmann::json::array();
    // A blank prompt adds no system entry; any other is sent untrimmed.
    if (!systemPrompt.trimmed().isEmpty())
        entries.push_back({{"role", "system"}, {"content", utf8(systemPrompt)}});
    for (const ChatPayloadMessage &message : messages) {
        if (message.role == MessageRole::assistant && !message.parts.isEmpty()) {
            // Without tools in the request, stored calls and results are left out and only the
            // joined text is sent. A reply that consisted of calls alone then gives no entry.
            if (tools.isEmpty()) {
                const QString text = MessagePart::joinedText(message.parts);
                if (!text.isEmpty())
                    entries.push_back({{"role", "assistant"}, {"content", utf8(text)}});
            } else {
                for (auto &entry : assistantEntries(message, echo))
                    entries.push_back(std::move(entry));
            }
            continue;
        }
        entries.push_back({{"role", roleName(message.role)}, {"content", openAIContent(message)}});
    }

    // "include_usage" asks for a closing chunk with the token counts, whose "choices" is empty;
    // the accumulator therefore reads usage before it looks at choices.
    nlohmann::json body = {{"model", utf8(model)},
                           {"messages", std::move(entries)},
                           {"stream", true},
                           {"stream_options", {{"include_usage", true}}}};
    // No level sends neither field. `off` sends no effort and, on hosts with the switch,
    // "disabled"; `max` shares "high" with the level below it, and low, medium, high and max all
    // set the switch to "enabled".
    if (reasoning) {
        switch (*reasoning) {
        case ReasoningLevel::off: break;
        case ReasoningLevel::low: body["reasoning_effort"] = "low"; break;
        case ReasoningLevel::medium: body["reasoning_effort"] = "medium"; break;
        case ReasoningLevel::high:
        case ReasoningLevel::max: body["reasoning_effort"] = "high"; break;
        }
        if (sendsThinkingSwitch)
            body["thinking"] = {{"type", *reasoning == ReasoningLevel::off ? "disabled" : "enabled"}};
    }
    if (!tools.isEmpty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const AgentToolDefinition &tool : tools)
            list.push_back({{"type", "function"},
                            {"function",
                             {{"name", utf8(tool.name)},
                              {"description", utf8(tool.description)},
                              {"parameters", parameterSchema(tool.parametersJSON)}}}});
        body["tools"] = std::move(list);
    }
    return body;
}

// Looks for the type within the header, as parameters may follow it: "text/event-stream;
// charset=utf-8" also counts.
bool isEventStream(const HttpStream &response)
{
    return response.headers().text("Content-Type").toLower().contains(u"text/event-stream");
}

// The three reasons are different spellings of an output limit. A step with calls is left alone:
// text after a call would be cut by steps into a turn of its own. A step without text gets no
// notice either.
StreamedStep appendingLengthCutNotice(StreamedStep step)
{
    const QString reason = step.stopReason.value_or(QString()).toLower();
    const bool cut = reason == u"length" || reason == u"max_tokens" || reason == u"max_output_tokens";
    if (cut && toolCalls(step.parts).isEmpty() && !MessagePart::joinedText(step.parts).isEmpty())
        step.parts.append(MessagePart(QString::fromLatin1(lengthCutNotice)));
    return step;
}

// The arguments taken by value live in the coroutine's frame and stay valid across every co_await,
// whatever the caller does with its own copies.
QCoro::Task<StreamedStep> streamOpenAI(QString baseURL, QString apiKey, QString model,
                                       QList<ChatPayloadMessage> messages, QString systemPrompt,
                                       std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                       PartsEmitter &emitter, CancelToken token, RequestContext context)
{
    const QUrl url = endpointURL(baseURL, QStringLiteral("v1/chat/completions"));
    const bool thinkingSwitch = usesThinkingSwitch(baseURL);
    const bool echo = echoesReasoning(baseURL);

    // Images go in as base64: built off the main thread.
    auto building = QtConcurrent::run(&workerPool(), [=] {
        // The capture is by copy, so the worker thread reads its own values and not the
        // coroutine's.
        return chatCompletionBody(model, messages, systemPrompt, reasoning, thinkingSwitch, echo, tools);
    });
    nlohmann::json body = co_await building;

    HttpRequest request("POST", url);
    request.idleTimeout = std::chrono::seconds(300);
    // Both types are named because both kinds of reply are handled below.
    request.headers.set("Accept", "text/event-stream, application/json");
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + apiKey.toUtf8());
    auto encoding = encodeBody(body);
    request.body = co_await encoding;

    // Each of the two retries can be used once: dropping "stream_options", and repeating after an
    // empty early end. The request is therefore opened at most three times.
    bool mayDropStreamOptions = true;
    int attempt = 1;
    for (;;) {
        // A new accumulator for each pass, so nothing from a failed attempt mixes into the next.
        OpenAIStreamAccumulator acc;
        std::optional<HttpStream> stream;
        // Carries the decision out of the handler, because C++ doesn't allow co_await inside a
        // catch block and the resend has to await the encoding.
        bool dropStreamOptions = false;
        try {
            // The request is not moved in, since a later pass may need it again.
            auto opening = openStream(request, context, token);
            stream.emplace(co_await opening);
        } catch (const APIError &error) {
            // Some servers refuse "stream_options": one resend without it.
            dropStreamOptions = error.which() == APIError::Case::httpError && error.statusCode() >= 400
                && error.statusCode() <= 499 && mayDropStreamOptions
                && error.message().toLower().contains(u"stream_options");
            if (!dropStreamOptions)
                throw;
        }
        if (dropStreamOptions) {
            body.erase("stream_options");
            auto reencoding = encodeBody(body);
            request.body = co_await reencoding;
            mayDropStreamOptions = false;
            continue;
        }

        // Handles servers that answer a streaming request without an event-stream type. A JSON
        // object is read as a complete message; any other body is tried as event text sent under
        // another type. The emitter isn't used here, so the parts reach the caller only through
        // the returned step.
        if (!isEventStream(*stream)) {
            auto collecting = collectBytes(*stream);
            const QByteArray whole = co_await collecting;
            const nlohmann::json object = OutsideJson::parse(whole).value_or(nlohmann::json());
            if (object.is_object()) {
                acc.ingestOpenAIMessage(object);
            } else {
                // Only a body that is valid UTF-8 is read as events.
                QStringDecoder check(QStringDecoder::Utf8);
                const QString decoded = check.decode(whole);
                if (!check.hasError())
                    for (const nlohmann::json &chunk : parseSSEBody(whole))
                        acc.ingestOpenAIChunk(chunk);
            }
            co_return StreamedStep(acc.parts(), acc.finishReason, acc.usage);
        }

        bool sawDone = false;
        // Captures locals by reference, which holds because the reading is awaited before any of
        // them goes out of scope.
        std::function<bool(const SSEEvent &)> onLine = [&](const SSEEvent &line) {
            if (line.kind == SSELine::Kind::done) {
                sawDone = true;
                return false;
            }
            if (line.kind == SSELine::Kind::event) {
                acc.ingestOpenAIChunk(line.object);
                emitter.emitPartialWith([&] { return acc.parts(); });
            }
            return true;
        };
        auto reading = readEventLines(*stream, onLine);
        co_await reading;

        // A done marker or a finish reason counts as a proper end. Without either, text with no
        // calls is kept as it is, while calls may have cut-off arguments and lead to the error, as
        // does reasoning alone.
        if (!sawDone && !acc.finishReason) {
            const QList<MessagePart> soFar = acc.parts();
            const bool textOnly = !MessagePart::joinedText(soFar).isEmpty() && toolCalls(soFar).isEmpty();
            if (!textOnly) {
                // Repeated only when no part at all has arrived, so the second attempt can't
                // duplicate output.
                if (soFar.isEmpty() && attempt == 1) {
                    attempt = 2;
                    continue;
                }
                throw APIError::provider(QString::fromLatin1(earlyEndMessage));
            }
        }
        // The same list is flushed and returned, so the emitter's last state agrees with the step.
        const QList<MessagePart> finalParts = acc.parts();
        emitter.flush(finalParts);
        co_return StreamedStep(finalParts, acc.finishReason, acc.usage);
    }
}

} // namespace halvern::AIService
