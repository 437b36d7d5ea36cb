/*
 * Sends a chat to an Anthropic Messages endpoint and collects the answer. Control enters at
 * streamAnthropic, which picks a thinking mode from the model name, has anthropicBody build the
 * JSON on a worker thread, and posts it. Inside the body, appendMessage keeps the roles
 * alternating while assistantBlocks replays earlier steps. Answer events feed an accumulator whose
 * parts go to the emitter as they grow and into the returned StreamedStep at the end.
 */
#include "providers/AnthropicDialect.h"

#include "platform/async/WorkerPool.h"
#include "platform/json/OutsideJson.h"
#include "providers/AnthropicStreamAccumulator.h"
#include "providers/AttachmentPayloads.h"
#include "providers/Endpoints.h"
#include "providers/OpenAIDialect.h"
#include "providers/ProviderRequests.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <chrono>

namespace halvern::AIService {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The callers treat off separately, so the final "low" is only a fallback.
const char *effortName(ReasoningLevel level)
{
    switch (level) {
    case ReasoningLevel::low: return "low";
    case ReasoningLevel::medium: return "medium";
    case ReasoningLevel::high: return "high";
    case ReasoningLevel::max: return "max";
    case ReasoningLevel::off: break;
    }
    return "low";
}

// Used for models that take a fixed token budget. For off it returns nothing, so the body carries
// no thinking field at all.
std::optional<AnthropicThinking> budgetRule(ReasoningLevel level)
{
    switch (level) {
    case ReasoningLevel::off: return std::nullopt;
    case ReasoningLevel::low: return AnthropicThinking::enabled(1024);
    case ReasoningLevel::medium: return AnthropicThinking::enabled(4096);
    case ReasoningLevel::high: return AnthropicThinking::enabled(10000);
    case ReasoningLevel::max: return AnthropicThinking::enabled(16000);
    }
    return std::nullopt;
}

// Usage counts as unknown without an input count, while a missing output count is taken as 0.
std::optional<TokenUsage> usageOf(const AnthropicStreamAccumulator &acc)
{
    if (!acc.inputTokens)
        return std::nullopt;
    return TokenUsage(*acc.inputTokens, acc.outputTokens.value_or(0));
}

// Rebuilds one earlier assistant step as content blocks in the order reasoning, text, tool calls.
// The API expects thinking blocks ahead of the tool_use blocks they led to.
nlohmann::json assistantBlocks(const AssistantStep &step)
{
    // Starting from an explicit array makes a step without usable parts yield [] and not null.
    nlohmann::json blocks = nlohmann::json::array();
    // The API accepts earlier thinking only with its signature, so a reasoning part with neither
    // signature nor redacted data is left out. If a part has both, the redacted data wins.
    for (const ReasoningPart &r : step.reasoning) {
        if (r.redactedData && !r.redactedData->isEmpty())
            blocks.push_back({{"type", "redacted_thinking"}, {"data", utf8(*r.redactedData)}});
        else if (r.signature && !r.signature->isEmpty())
            blocks.push_back({{"type", "thinking"}, {"thinking", utf8(r.text)}, {"signature", utf8(*r.signature)}});
    }
    const QString text = step.text.trimmed();
    if (!text.isEmpty())
        blocks.push_back({{"type", "text"}, {"text", utf8(text)}});
    for (const ToolCallPart &call : step.calls) {
        // The API requires `input` to be an object, so arguments that do not decode, or decode to
        // something like a list, are sent as {}.
        const auto input = ToolCallPart::decodeArguments(call.input);
        blocks.push_back({{"type", "tool_use"},
                          {"id", utf8(call.id)},
                          {"name", utf8(call.name)},
                          {"input", input && input->is_object() ? *input : nlohmann::json::object()}});
    }
    return blocks;
}

} // namespace

// Matches anywhere in the name, so a prefix or date suffix does no harm. "claude-3-7-sonnet"
// contains none of the entries and therefore keeps thinking.
bool lacksExtendedThinking(const QString &model)
{
    const QString id = model.toLower();
    for (const char *legacy :
         {"claude-3-5", "claude-3.5", "claude-3-haiku", "claude-3-opus", "claude-3-sonnet", "claude-2", "claude-instant"})
        if (id.contains(QString::fromLatin1(legacy)))
            return true;
    return false;
}

// Chooses the thinking mode from the family and version in the model name. Nothing is returned
// when no level was given or the model lacks thinking; an unrecognised name falls back to the
// fixed budgets.
std::optional<AnthropicThinking> anthropicThinking(const QString &model, std::optional<ReasoningLevel> reasoning)
{
    if (!reasoning || lacksExtendedThinking(model))
        return std::nullopt;
    // The minor version has at most two digits and no digit after it, so a date is not read as
    // one: "claude-opus-4-20250514" matches just "claude-opus-4", while
    // "claude-sonnet-4-5-20250929" gives 4 and 5.
    static const QRegularExpression pattern(
        QStringLiteral("claude-(opus|sonnet|haiku|fable|mythos)-(\\d+)(?:[-.](\\d{1,2})(?!\\d))?"));
    const QRegularExpressionMatch match = pattern.match(model.toLower());
    if (!match.hasMatch())
        return budgetRule(*reasoning);

    static const QRegularExpression separators(QStringLiteral("[-.]"));
    // "claude-opus-4-6" splits into claude, opus, 4, 6. Without a minor version there are three
    // pieces and minor stays 0.
    const QStringList pieces = match.captured(0).split(separators, Qt::SkipEmptyParts);
    const QString family = pieces.size() > 1 ? pieces[1] : QString();
    const int major = pieces.size() > 2 ? pieces[2].toInt() : 0; // toInt gives 0 when it does not read
    const int minor = pieces.size() > 3 ? pieces[3].toInt() : 0;

    const bool storyFamily = family == u"fable" || family == u"mythos";
    // 4.6 and later are adaptive, 4.5 is not and gets a budget. The two story families are
    // adaptive at any version.
    const bool adaptive = storyFamily || major >= 5 || (major == 4 && minor >= 6);
    if (!adaptive)
        return budgetRule(*reasoning);

    const bool summarized = !(major == 4 && minor == 6);
    if (*reasoning != ReasoningLevel::off)
        return AnthropicThinking::adaptive(QString::fromLatin1(effortName(*reasoning)), summarized);
    // From here on the level is off. What is sent depends on the family: the lowest effort,
    // thinking between tools, or an explicit "disabled".
    if (storyFamily)
        return AnthropicThinking::adaptive(QStringLiteral("low"), summarized);
    // Means 5.5 and up: 5.4 is not newer, 6.0 is.
    const bool newer = major >= 6 || (major == 5 && minor >= 5);
    if (family == u"opus" && newer)
        return AnthropicThinking::adaptive(QStringLiteral("low"), summarized);
    if (family == u"sonnet" && newer)
        return AnthropicThinking::betweenTools();
    return AnthropicThinking::disabled();
}

// Brings both content forms, plain string and block array, to an array so that they can be joined.
// An empty string gives no block, since the API rejects empty text blocks.
nlohmann::json contentBlocks(const nlohmann::json &content)
{
    if (content.is_string())
        return content.get<std::string>().empty() ? nlohmann::json::array()
                                                   : nlohmann::json::array({{{"type", "text"}, {"text", content}}});
    if (content.is_array())
        return content;
    return nlohmann::json::array();
}

// Appends a message, or merges it into the last one when the role is the same. User "A" followed
// by user "B" becomes one user message with two text blocks, so neighbouring messages never share
// a role as long as all go through here.
void appendMessage(const char *role, const nlohmann::json &content, nlohmann::json &messages)
{
    if (!messages.empty()) {
        nlohmann::json &last = messages.back();
        const auto lastRole = last.find("role");
        if (lastRole != last.end() && lastRole->is_string() && lastRole->get<std::string>() == role) {
            nlohmann::json merged = contentBlocks(last["content"]);
            for (const auto &block : contentBlocks(content))
                merged.push_back(block);
            last["content"] = std::move(merged);
            return;
        }
    }
    messages.push_back({{"role", role}, {"content", content}});
}

nlohmann::json anthropicBody(const QString &model, const QList<ChatPayloadMessage> &messages,
                             const QString &systemPrompt, const std::optional<AnthropicThinking> &thinking,
                             const QList<AgentToolDefinition> &tools)
{
    nlohmann::json list = nlohmann::json::array();
    for (const ChatPayloadMessage &message : messages) {
        if (message.role == MessageRole::assistant && !message.parts.isEmpty()) {
            // Without tool definitions, past tool calls and results are left out and only the text
            // of the turn is replayed; a turn without text vanishes.
            if (tools.isEmpty()) {
                const QString text = MessagePart::joinedText(message.parts);
                if (!text.isEmpty())
                    appendMessage("assistant", utf8(text), list);
                continue;
            }
            // With tools, each step becomes an assistant message followed, if it made calls, by a
            // user message with their results. A user message coming next merges into those
            // results.
            for (const AssistantStep &step : steps(message.parts)) {
                appendMessage("assistant", assistantBlocks(step), list);
                if (step.calls.isEmpty())
                    continue;
                nlohmann::json results = nlohmann::json::array();
                // Loops over the calls, not the results, because the API demands a tool_result for
                // each tool_use in the message right after it.
                for (const ToolCallPart &call : step.calls) {
                    const ToolResultPart answer = result(call.id, step.results);
                    results.push_back({{"type", "tool_result"},
                                       {"tool_use_id", utf8(call.id)},
                                       {"content", utf8(answer.output)},
                                       {"is_error", answer.outcome != ToolResultPart::Outcome::success}});
                }
                appendMessage("user", results, list);
            }
            continue;
        }
        // The messages dialect has no "system" role inside the messages.
        const char *role = message.role == MessageRole::assistant ? "assistant" : "user";
        appendMessage(role, anthropicContent(message), list);
    }

    nlohmann::json body = {{"model", utf8(model)}, {"messages", std::move(list)}, {"stream", true}};
    // Trimming only decides whether there is a prompt; the text itself is sent untrimmed.
    if (!systemPrompt.trimmed().isEmpty())
        body["system"] = utf8(systemPrompt);
    int maxTokens = 8192;
    if (thinking) {
        switch (thinking->kind) {
        case AnthropicThinking::Kind::enabled:
            body["thinking"] = {{"type", "enabled"}, {"budget_tokens", thinking->budgetTokens}};
            // The API counts thinking towards max_tokens, so the budget is added on top: medium
            // gives 4096 + 8192 = 12288, which leaves 8192 for the answer.
            maxTokens = thinking->budgetTokens + 8192;
            break;
        case AnthropicThinking::Kind::adaptive:
            body["thinking"] = {{"type", "adaptive"}};
            if (thinking->summarized)
                body["thinking"]["display"] = "summarized";
            body["output_config"] = {{"effort", utf8(thinking->effort)}};
            maxTokens = 32000;
            break;
        case AnthropicThinking::Kind::disabled:
            body["thinking"] = {{"type", "disabled"}};
            break;
        case AnthropicThinking::Kind::betweenTools:
            body["thinking"] = {{"type", "between_tools"}};
            maxTokens = 32000;
            break;
        }
    }
    body["max_tokens"] = maxTokens;
    if (!tools.isEmpty()) {
        nlohmann::json defs = nlohmann::json::array();
        for (const AgentToolDefinition &tool : tools)
            defs.push_back({{"name", utf8(tool.name)},
                            {"description", utf8(tool.description)},
                            {"input_schema", parameterSchema(tool.parametersJSON)}});
        body["tools"] = std::move(defs);
    }
    return body;
}

// Runs one model step as a coroutine. `emitter` is a reference used after suspensions, so the
// caller must keep it alive until the task ends; the other arguments are held by value.
QCoro::Task<StreamedStep> streamAnthropic(QString baseURL, QString apiKey, QString model,
                                          QList<ChatPayloadMessage> messages, QString systemPrompt,
                                          std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                          PartsEmitter &emitter, CancelToken token, RequestContext context)
{
    const QUrl url = endpointURL(baseURL, QStringLiteral("v1/messages"));
    const std::optional<AnthropicThinking> thinking = anthropicThinking(model, reasoning);

    // Images go in as base64: built off the main thread.
    auto building = QtConcurrent::run(&workerPool(),
            [=] { return anthropicBody(model, messages, systemPrompt, thinking, tools); });
    const nlohmann::json body = co_await building;

    HttpRequest request("POST", url);
    // Limits five minutes of silence, not the length of the whole answer.
    request.idleTimeout = std::chrono::seconds(300);
    request.headers.set("Accept", "text/event-stream, application/json");
    request.headers.set("Content-Type", "application/json");
    request.headers.set("x-api-key", apiKey.toUtf8());
    request.headers.set("anthropic-version", "2023-06-01");
    auto encoding = encodeBody(body);
    request.body = co_await encoding;

    // Allows one repeat of the request, and only when a stream broke off before yielding any part.
    bool mayResend = true;
    for (;;) {
        // Created anew for each attempt, so a resend starts with no leftover state.
        AnthropicStreamAccumulator acc;
        auto opening = openStream(request, context, token);
        HttpStream stream = co_await opening;

        // A server may answer without streaming. The body is then read whole, as a single message
        // object or, failing that, as event text under another content type.
        if (!isEventStream(stream)) {
            auto collecting = collectBytes(stream);
            const QByteArray whole = co_await collecting;
            const nlohmann::json object = OutsideJson::parse(whole).value_or(nlohmann::json());
            if (object.is_object()) {
                acc.ingestAnthropicMessage(object);
            } else {
                // Only a body that is valid UTF-8 is read as events.
                QStringDecoder check(QStringDecoder::Utf8);
                // decode() converts only when its result is turned into a QString, so this
                // assignment must come before hasError(), even though the text is not used
                // further.
                const QString decoded = check.decode(whole);
                if (!check.hasError())
                    for (const nlohmann::json &event : parseSSEBody(whole))
                        acc.ingestAnthropicEvent(event);
            }
            co_return StreamedStep(acc.parts(), acc.stopReason, usageOf(acc));
        }

        bool endedByEvent = false;
        // Returns false to stop reading. It captures `acc` and `endedByEvent` by reference, so
        // reading has to finish within this loop pass, which the co_await below ensures.
        std::function<bool(const SSEEvent &)> onLine = [&](const SSEEvent &line) {
            if (line.kind == SSELine::Kind::done) {
                endedByEvent = true;
                return false;
            }
            if (line.kind != SSELine::Kind::event)
                return true;
            const bool finished = acc.ingestAnthropicEvent(line.object);
            // Passes on all parts gathered so far, not just what this event added.
            emitter.emitPartialWith([&] { return acc.parts(); });
            endedByEvent = finished;
            return !finished;
        };
        auto reading = readEventLines(stream, onLine);
        co_await reading;

        // The stream closed without an end marker. Text without tool calls is still accepted as
        // the answer; a tool call may be cut off halfway, so it leads to an error.
        if (!endedByEvent && !acc.isFinished) {
            const QList<MessagePart> soFar = acc.parts();
            const bool textOnly = !MessagePart::joinedText(soFar).isEmpty() && toolCalls(soFar).isEmpty();
            if (!textOnly) {
                // With no parts received, nothing would be repeated by sending again. A second
                // empty break-off falls through to the throw.
                if (soFar.isEmpty() && mayResend) {
                    mayResend = false;
                    continue;
                }
                throw APIError::provider(QString::fromLatin1(earlyEndMessage));
            }
        }
        const QList<MessagePart> finalParts = acc.parts();
        // Hands over the final parts before returning, so the emitter ends on the same list as the
        // result.
        emitter.flush(finalParts);
        co_return StreamedStep(finalParts, acc.stopReason, usageOf(acc));
    }
}

} // namespace halvern::AIService
