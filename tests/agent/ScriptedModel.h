#pragma once

#include "agent/core/ModelStep.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "providers/APIError.h"
#include "providers/ConversationHistory.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace halvern::test {

// A model that answers from a script and records what each step was asked.
struct ScriptedModel {
    struct Request {
        QStringList messages; // "role:content" of each message, then "+parts:N" when it has parts
        QList<QList<MessagePart>> parts;
        QString systemPrompt;
        ReasoningLevel reasoning = ReasoningLevel::medium;
        QStringList tools;
        QString modelID;
    };
    QList<AIService::StreamedStep> answers; // taken in order; the last one repeats
    std::optional<QString> failure;         // thrown instead of answering
    int delayMs = 0;                        // the step waits this long before it answers
    QList<Request> requests;

    static AIService::StreamedStep answer(QList<MessagePart> parts, std::optional<AIService::TokenUsage> usage = {})
    {
        return AIService::StreamedStep(std::move(parts), std::nullopt, usage);
    }
};

namespace detail {
inline QCoro::Task<AIService::StreamedStep> scriptedStep(AIService::StreamedStep answer,
                                                         std::optional<QString> failure, int delayMs)
{
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    if (failure)
        throw APIError::provider(*failure);
    co_return AIService::StreamedStep(answer);
}
} // namespace detail

// The step function over `model`; the request is recorded before the step first waits, as the
// provider client reads its messages.
inline ModelStepFunction scriptedStepFunction(std::shared_ptr<ScriptedModel> model)
{
    return [model](const ProviderRecord &, QString, QString modelID, QList<MessageRecord *> messages, QString systemPrompt,
                   ReasoningLevel reasoning, QList<AgentToolDefinition> tools, AIService::PartsHandler, CancelToken,
                   RequestContext) {
        ScriptedModel::Request request;
        for (MessageRecord *m : messages) {
            QString line = m->roleRaw() + QStringLiteral(":") + m->content();
            const QList<MessagePart> parts = m->parts();
            if (!parts.isEmpty())
                line += QStringLiteral("+parts:%1").arg(parts.size());
            request.messages << line;
            request.parts << parts;
        }
        // As the provider client sends it: with the conversation's summary, if any.
        request.systemPrompt = AIService::applyingSummary(messages, systemPrompt).systemPrompt;
        request.reasoning = reasoning;
        request.modelID = modelID;
        for (const AgentToolDefinition &tool : tools)
            request.tools << tool.name;
        const qsizetype index = model->requests.size();
        model->requests.append(request);
        AIService::StreamedStep answer = model->answers.isEmpty()
            ? AIService::StreamedStep()
            : model->answers.value(index, model->answers.last());
        return detail::scriptedStep(std::move(answer), model->failure, model->delayMs);
    };
}

inline std::unique_ptr<ProviderRecord> scriptedProvider()
{
    return std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("Scripted"), ProviderKind::openAI,
                                            ProviderCategory::chat, QStringLiteral("http://127.0.0.1:9/v1"),
                                            QList<ModelOption>(), true, QString(), QDateTime::currentDateTimeUtc());
}

} // namespace halvern::test
