/*
 * Runs one model step against a provider, and runs it again without tools when the model seems
 * unable to take them. streamStep validates the settings, shapes the history into a payload and
 * sends it through streamDialect, which picks the wire format. An empty answer or a refusal of
 * tools may lead to one second attempt; if that gives a usable reply, the model is remembered and
 * later steps leave the tools out from the start. Both attempts share the payload and the emitter.
 */
#include "providers/StreamDriver.h"

#include "model/records/ProviderRecord.h"
#include "platform/log/Log.h"
#include "providers/AnthropicDialect.h"
#include "providers/Endpoints.h"
#include "providers/OpenAIDialect.h"
#include "providers/ProviderRequests.h"
#include "providers/ToolSupportMemory.h"

#include <QDateTime>

namespace halvern::AIService {

namespace {

// Reasoning alone does not make a reply: without text or a tool call there is nothing to show or
// to act on.
bool isEmptyReply(const StreamedStep &step)
{
    return MessagePart::joinedText(step.parts).isEmpty() && toolCalls(step.parts).isEmpty();
}

// A loose match in any letter case, since providers word this differently: "Function calling is
// not enabled" counts. Callers therefore narrow down the kind of error first.
bool mentionsTools(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(u"tool") || lower.contains(u"function");
}

bool isFreeOfToolTraffic(const QList<ChatPayloadMessage> &messages)
{
    for (const ChatPayloadMessage &message : messages)
        for (const MessagePart &part : message.parts)
            if (part.toolCall() || part.toolResult())
                return false;
    return true;
}

} // namespace

ProviderSettings ProviderSettings::of(const ProviderRecord &provider)
{
    // Copies the values, so that a coroutine given the settings does not depend on the record
    // while it waits.
    return ProviderSettings(provider.isEnabled(), provider.baseURL(), provider.kind(), provider.models());
}

void validateProvider(const ProviderSettings &provider, const QString &apiKey, const QString &modelID)
{
    // The order of the checks decides which error is reported when several things are wrong: a
    // disabled provider comes before a missing key, and that before a missing model.
    if (!provider.isEnabled)
        throw APIError(APIError::Case::providerDisabled);
    // Called only for what it throws; the trimmed key is dropped, and callers ask for it again.
    usableAPIKey(apiKey);
    if (modelID.isEmpty())
        throw APIError(APIError::Case::missingModel);
    // The result is unused and nothing is requested: the call lets an address that cannot be built
    // fail before any work is done.
    endpointURL(provider.baseURL, QStringLiteral("health"));
}

bool isToolsUnsupportedError(const APIError &error)
{
    switch (error.which()) {
    case APIError::Case::provider:
        return mentionsTools(error.message());
    case APIError::Case::httpError: {
        const int status = error.statusCode();
        // 501 means not implemented, which is enough without looking at the message.
        if (status == 501)
            return true;
        // These statuses have many causes, so the message must mention tools as well. Others, such
        // as 401 or 429, never count, even if their text does.
        if (status == 400 || status == 404 || status == 422 || status >= 500)
            return mentionsTools(error.message());
        return false;
    }
    default:
        return false;
    }
}

QCoro::Task<StreamedStep> streamDialect(ProviderKind kind, QString baseURL, QString apiKey, QString model,
                                        QList<ChatPayloadMessage> messages, QString systemPrompt,
                                        std::optional<ReasoningLevel> reasoning, QList<AgentToolDefinition> tools,
                                        PartsEmitter &emitter, CancelToken token, RequestContext context)
{
    // Every other kind takes the OpenAI format. The emitter is passed by reference, so it must
    // outlive the returned task.
    if (kind == ProviderKind::anthropic)
        return streamAnthropic(std::move(baseURL), std::move(apiKey), std::move(model), std::move(messages),
                               std::move(systemPrompt), reasoning, std::move(tools), emitter, std::move(token),
                               std::move(context));
    return streamOpenAI(std::move(baseURL), std::move(apiKey), std::move(model), std::move(messages),
                        std::move(systemPrompt), reasoning, std::move(tools), emitter, std::move(token),
                        std::move(context));
}

QCoro::Task<StreamedStep> streamStep(const ProviderRecord &provider, QString apiKey, QString modelID,
                                     QList<MessageRecord *> messages, QString systemPrompt, ReasoningLevel reasoning,
                                     QList<AgentToolDefinition> tools, PartsHandler onPartial, CancelToken token,
                                     RequestContext context)
{
    return streamStep(ProviderSettings::of(provider), std::move(apiKey), std::move(modelID), std::move(messages),
                      std::move(systemPrompt), reasoning, std::move(tools), std::move(onPartial), std::move(token),
                      std::move(context));
}

QCoro::Task<StreamedStep> streamStep(ProviderSettings provider, QString apiKey, QString modelID,
                                     QList<MessageRecord *> messages, QString systemPrompt, ReasoningLevel reasoning,
                                     QList<AgentToolDefinition> tools, PartsHandler onPartial, CancelToken token,
                                     RequestContext context)
{
    validateProvider(provider, apiKey, modelID);
    const QString key = usableAPIKey(apiKey);
    // From here on the prompt to send is history.systemPrompt, not the parameter.
    const SummarizedHistory history = applyingSummary(messages, systemPrompt);

    // A modelID missing from the list is no error: the step is still sent, but without images.
    std::optional<ModelOption> model;
    for (const ModelOption &option : provider.models) {
        if (option.id == modelID) {
            model = option;
            break;
        }
    }
    // An unlisted model gets no reasoning setting at all.
    const std::optional<ReasoningLevel> level =
        model && model->supportsReasoning ? std::optional<ReasoningLevel>(reasoning) : std::nullopt;
    PartsEmitter emitter(std::move(onPartial));

    QList<ChatPayloadMessage> payload = payloadMessages(history.messages);
    if (!model || !model->supportsVision)
        for (ChatPayloadMessage &message : payload)
            message = withoutImages(message);
    payload = omittingOldToolOutputs(payload, 60000, 6);
    // Judged on the payload as it will be sent. If it holds tool calls or results, the step is not
    // repeated without tools, because the history would then refer to tools the request no longer
    // declares.
    const bool toolFree = isFreeOfToolTraffic(payload);

    const bool withTools = !tools.isEmpty()
        && !isToolsUnsupported(provider.baseURL, modelID, QDateTime::currentDateTimeUtc());
    const QList<AgentToolDefinition> noTools;

    // With no tools to drop there is nothing to try differently, so failures go straight to the
    // caller.
    if (!withTools) {
        auto attempt = streamDialect(provider.kind, provider.baseURL, key, modelID, payload, history.systemPrompt, level,
                                     noTools, emitter, token, context);
        const StreamedStep step = appendingLengthCutNotice(co_await attempt);
        if (isEmptyReply(step))
            throw APIError(APIError::Case::invalidResponse);
        co_return StreamedStep(step);
    }

    std::optional<StreamedStep> first;
    // C++ forbids co_await inside a catch handler, so the failure is kept here and the second
    // attempt runs outside. After the try block, either first or failure is set.
    std::exception_ptr failure;
    try {
        auto attempt = streamDialect(provider.kind, provider.baseURL, key, modelID, payload, history.systemPrompt, level,
                                     tools, emitter, token, context);
        first = appendingLengthCutNotice(co_await attempt);
    } catch (...) {
        failure = std::current_exception();
    }

    // This value stands for an empty first answer, which has no error of its own; a refusal of
    // tools replaces it below.
    APIError firstError(APIError::Case::invalidResponse);
    if (first) {
        if (!isEmptyReply(*first))
            co_return StreamedStep(*first);
        if (!toolFree)
            throw firstError;
    } else {
        // Only an APIError is examined. Cancelled and other exceptions match no handler and leave
        // the function unchanged.
        try {
            std::rethrow_exception(failure);
        } catch (const APIError &error) {
            // Only a refusal of tools over a history without tool traffic is worth a retry.
            if (!toolFree || !isToolsUnsupportedError(error))
                throw;
            firstError = error;
        }
    }

    // The first attempt may have ended just as the user cancelled; without this check a second
    // request would still go out.
    token.throwIfCancelled();
    qCInfo(networkLog).noquote() << QStringLiteral("Retrying without tools for model %1").arg(modelID);
    std::optional<StreamedStep> retried;
    try {
        // The emitter is reused, so its time limit carries over, and snapshots of this attempt
        // follow those the first may already have shown.
        auto attempt = streamDialect(provider.kind, provider.baseURL, key, modelID, payload, history.systemPrompt, level,
                                     noTools, emitter, token, context);
        retried = appendingLengthCutNotice(co_await attempt);
    } catch (const Cancelled &) {
        // Kept apart from the handler below, which would report a cancelled retry as the first
        // attempt's error.
        throw Cancelled();
    } catch (...) {
        // The first answer says more about the model than the retry's failure.
        throw firstError;
    }
    if (isEmptyReply(*retried))
        throw firstError;
    // Reached only after a usable reply without tools, so a lost connection or a second empty
    // answer does not mark the model. For example, a 400 with "tools are not supported" followed
    // by the reply "Hi" is remembered, and the next step goes straight to the branch without
    // tools.
    rememberToolsUnsupported(provider.baseURL, modelID, QDateTime::currentDateTimeUtc());
    co_return StreamedStep(*retried);
}

} // namespace halvern::AIService
