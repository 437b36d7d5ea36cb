#pragma once

#include "Await.h"
#include "ScriptedModel.h"

#include "agent/core/AgentTool.h"
#include "agent/core/PermissionCenter.h"
#include "agent/runner/AgentRunner.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/net/NetworkError.h"
#include "providers/APIError.h"

#include <QCoroTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace halvern::test {

// One scripted model step: updates streamed through the partial callback, then the answer,
// a provider failure, or a wait that ends only with the turn's cancellation.
struct RunnerStep {
    QList<QList<MessagePart>> partials;
    QList<MessagePart> parts;
    std::optional<AIService::TokenUsage> usage;
    std::optional<QString> failure;
    bool hang = false;
    QString requestID; // added to the turn's request-id collector
};

// A model for the runner: answers its steps in order (the last repeats) and records requests.
struct RunnerModel {
    struct Request {
        QStringList messages; // "role:content" then "+parts:N"
        QList<MessagePart> lastParts; // the parts of the last message sent (the reply so far)
        QString systemPrompt;
        QStringList tools;
    };
    QList<RunnerStep> steps;
    QList<Request> requests;
    ManualTime *time = nullptr; // advanced by `partialGapMs` before every partial after the first
    qint64 partialGapMs = 0;
    std::function<void(int step, int partial)> afterPartial; // called right after each update
};

namespace detail {
inline QCoro::Task<AIService::StreamedStep> runnerStep(std::shared_ptr<RunnerModel> model, RunnerStep step, int index,
                                                      AIService::PartsHandler onPartial, CancelToken token,
                                                      RequestContext context)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    for (int i = 0; i < step.partials.size(); ++i) {
        if (i > 0 && model->time)
            model->time->advance(std::chrono::milliseconds(model->partialGapMs));
        onPartial(step.partials[i]);
        if (model->afterPartial)
            model->afterPartial(index, i);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        token.throwIfCancelled();
    }
    if (!step.requestID.isEmpty() && context.requestIDs)
        context.requestIDs->add(step.requestID);
    if (step.failure)
        throw APIError::provider(*step.failure);
    while (step.hang && !token.isCancelled())
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    token.throwIfCancelled();
    co_return AIService::StreamedStep(step.parts, std::nullopt, step.usage);
}
} // namespace detail

inline ModelStepFunction runnerStepFunction(std::shared_ptr<RunnerModel> model)
{
    return [model](const ProviderRecord &, QString, QString, QList<MessageRecord *> messages, QString systemPrompt,
                   ReasoningLevel, QList<AgentToolDefinition> tools, AIService::PartsHandler onPartial,
                   CancelToken token, RequestContext context) {
        RunnerModel::Request request;
        for (MessageRecord *m : messages) {
            QString line = m->roleRaw() + QStringLiteral(":") + m->content();
            const QList<MessagePart> parts = m->parts();
            if (!parts.isEmpty())
                line += QStringLiteral("+parts:%1").arg(parts.size());
            request.messages << line;
        }
        if (!messages.isEmpty())
            request.lastParts = messages.last()->parts();
        request.systemPrompt = systemPrompt;
        for (const AgentToolDefinition &tool : tools)
            request.tools << tool.name;
        const int index = int(model->requests.size());
        model->requests.append(request);
        RunnerStep step = model->steps.isEmpty() ? RunnerStep() : model->steps.value(index, model->steps.last());
        return detail::runnerStep(model, std::move(step), index, std::move(onPartial), std::move(token),
                                  std::move(context));
    };
}

// A tool whose answers to the gate are settings and whose run follows a behaviour.
class FakeTool : public AgentTool {
public:
    enum class Behaviour { reply, toolError, stdError, foreignThrow, urlCancelled, timeout, hang, sleep };

    FakeTool(QString name, AgentToolAccess access = AgentToolAccess::none) : name(std::move(name)), access(access) {}

    AgentToolDefinition definition() const override
    {
        return {name, QStringLiteral("A fake tool."), QStringLiteral("{\"type\":\"object\"}")};
    }
    AgentToolAccess accessClass() const override { return access; }
    std::optional<QString> summary(const AgentToolArguments &) const override { return summaryText; }
    QString ruleKey(const AgentToolArguments &arguments) const override
    {
        return keyFromArgument ? stringArgument(arguments, "key").value_or(QString()) : key;
    }
    bool isDangerousCall(const AgentToolArguments &) const override { return dangerous; }
    bool alwaysAsks() const override { return asksAlways; }

    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override
    {
        ++calls;
        receivedArguments.append(arguments);
        receivedContexts.append(context);
        ++running;
        maxRunning = std::max(maxRunning, running);
        struct Leave {
            int &running;
            ~Leave() { --running; }
        } leave{running};
        if (onRun)
            onRun();
        switch (behaviour) {
        case Behaviour::reply:
            break;
        case Behaviour::toolError:
            throw AgentToolError(output);
        case Behaviour::stdError:
            throw std::runtime_error(output.toStdString());
        case Behaviour::foreignThrow:
            throw 42;
        case Behaviour::urlCancelled:
            throw NetworkError(NetworkError::Kind::other, QNetworkReply::OperationCanceledError);
        case Behaviour::timeout:
            throw NetworkError(NetworkError::Kind::timeout, QNetworkReply::TimeoutError);
        case Behaviour::hang:
            while (!token.isCancelled())
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            throw Cancelled();
        case Behaviour::sleep:
            co_await QCoro::sleepFor(std::chrono::milliseconds(sleepMs));
            token.throwIfCancelled();
            break;
        }
        const QString text = output; // co_return moves from an lvalue
        co_return text;
    }

    QString name;
    AgentToolAccess access;
    QString key;
    bool keyFromArgument = false;
    bool dangerous = false;
    bool asksAlways = false;
    std::optional<QString> summaryText;
    Behaviour behaviour = Behaviour::reply;
    QString output = QStringLiteral("ok");
    int sleepMs = 30;
    std::function<void()> onRun;

    int calls = 0;
    int running = 0;
    int maxRunning = 0;
    QList<AgentToolArguments> receivedArguments;
    QList<AgentToolContext> receivedContexts;
};

// Answers every request put to a private broker with a scripted reply, recording the requests.
struct PermissionScript {
    PermissionCenter center;
    QList<PermissionReply> replies; // in order; the last repeats; empty: nobody answers
    QList<PermissionRequest> asked;
    std::function<void(const PermissionRequest &)> onAsk; // instead of answering

    PermissionScript()
    {
        QObject::connect(&center, &PermissionCenter::pendingRequestChanged, &center, [this](const QUuid &conversation) {
            const std::optional<PermissionRequest> request = center.pendingRequest(conversation);
            if (!request)
                return;
            asked.append(*request);
            if (onAsk) {
                onAsk(*request);
                return;
            }
            if (replies.isEmpty())
                return;
            const PermissionReply reply = replies.value(asked.size() - 1, replies.last());
            const QUuid id = request->id;
            QTimer::singleShot(0, &center, [this, reply, id] { center.reply(reply, id); });
        });
    }
};

inline MessagePart toolCall(const QString &id, const QString &name, const QString &input = QStringLiteral("{}"))
{
    return MessagePart(ToolCallPart{id, name, input});
}

// A conversation with one user message and an empty reply in a store, and the runner's settings.
class RunnerChat {
public:
    explicit RunnerChat(const QString &path = QString())
        : container(path.isEmpty() ? ModelContainer::inMemory(storeSchema()) : ModelContainer::open(path, storeSchema())),
          context(container->mainContext()), provider(scriptedProvider()), model(std::make_shared<RunnerModel>())
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        conversation = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Chat"), std::nullopt, QStringLiteral("m"), QStringLiteral("medium"),
            QString(), now, now));
        history.append(context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::user, QStringLiteral("Hello"), now, false, conversation)));
        response = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant,
                                                                   QString(), now.addMSecs(1), false, conversation));
        context->save();
        configuration.provider = provider.get();
        configuration.apiKey = QStringLiteral("sk-test");
        configuration.modelID = QStringLiteral("model-x");
        configuration.reasoning = ReasoningLevel::high;
        configuration.systemPrompt = QStringLiteral("Be brief.");
        services.step = runnerStepFunction(model);
        services.mcpTools = [](CancelToken) -> QCoro::Task<QList<AgentToolPtr>> { co_return QList<AgentToolPtr>(); };
        services.permissions = &permissions.center;
        services.isBuiltInProvider = [](const QUuid &) { return false; };
    }

    // The runner and the model read `time`, and the model streams a partial every `gapMs` of it.
    void runOn(ManualTime &time, int gapMs)
    {
        services.clock = &time;
        model->time = &time;
        model->partialGapMs = gapMs;
    }

    std::unique_ptr<AgentRunner> makeRunner(QList<AgentToolPtr> tools)
    {
        return std::make_unique<AgentRunner>(configuration, conversation, conversation->id(), history, response,
                                             context, std::move(tools), [this] { ++updates; }, services);
    }

    // Runs one turn; returns the exception it ended with, if any.
    std::exception_ptr runTurn(QList<AgentToolPtr> tools, CancelToken token = {})
    {
        runner = makeRunner(std::move(tools));
        try {
            auto task = runner->run(token);
            await(task);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    std::unique_ptr<ProviderRecord> provider;
    ConversationRecord *conversation = nullptr;
    QList<MessageRecord *> history;
    MessageRecord *response = nullptr;
    std::shared_ptr<RunnerModel> model;
    PermissionScript permissions;
    AgentRunner::Configuration configuration;
    AgentRunner::Services services;
    std::unique_ptr<AgentRunner> runner;
    int updates = 0;
};

} // namespace halvern::test
