#pragma once

#include "agent/core/AgentTool.h"
#include "agent/core/ModelStep.h"
#include "model/account/RequestIDSink.h"
#include "model/values/AgentPermission.h"
#include "model/values/MessagePart.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class Clock;
class ConversationRecord;
class MessageRecord;
class ModelContext;
class PermissionCenter;
class ProviderRecord;

// The error of a turn whose model still asked for tools in its last allowed step.
class AgentStepLimitError : public LocalizedError {
public:
    explicit AgentStepLimitError(int limit = 100) : limit(limit) {}
    // "agent.error.stepLimit" in the application language, filled with the limit.
    QString localizedDescription() const override;

    int limit;
};

// Runs one assistant reply as a tool-using agent turn: streams each model step into the reply,
// passes every tool call through the permission gate, runs the approved ones and records their
// results as parts of the reply, and asks the model again until it answers without tools, a
// call is denied, the step limit is reached, or the turn is cancelled or fails.
// Bound to the main thread; whoever calls run() keeps the runner alive until it returns.
class AgentRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int stepLimit = 100;

    // The turn's settings, filled by the chat controller.
    struct Configuration {
        QPointer<ProviderRecord> provider;
        QString apiKey;
        QString modelID;
        ReasoningLevel reasoning = ReasoningLevel::medium;
        QString systemPrompt; // the conversation's own prompt; the turn's blocks are added to it
        AgentPermissionMode mode = AgentPermissionMode::manual;
        std::optional<QString> workspace; // the project folder, an absolute path
        bool isCodeMode = false;          // only the gate reads it (network tools)
    };

    // What the runner reaches outside itself; the defaults are the production ones, tests
    // replace them.
    struct Services {
        ModelStepFunction step;                                            // one model request
        std::function<QCoro::Task<QList<AgentToolPtr>>(CancelToken)> mcpTools; // the MCP servers' tools
        PermissionCenter *permissions = nullptr;                           // null: the shared broker
        const Clock *clock = nullptr;                                      // null: the system clock
        std::function<bool(const QUuid &providerID)> isBuiltInProvider;    // whose request ids are kept

        Services();
    };

    // `context` owns the records and is held for the whole turn, so a run that outlives its
    // screen never reaches a destroyed record; records deleted meanwhile are left alone.
    AgentRunner(Configuration configuration, ConversationRecord *conversation, QUuid conversationID,
                QList<MessageRecord *> history, MessageRecord *response, std::shared_ptr<ModelContext> context,
                QList<AgentToolPtr> tools, std::function<void()> onUpdate, Services services = Services());
    ~AgentRunner() override;

    // Runs the turn. Returns when it ends normally; throws Cancelled when `token` stopped it,
    // the provider client's error, or AgentStepLimitError. Called once.
    QCoro::Task<void> run(CancelToken token = {});

    // The output cut to its first and last 15,000 characters when longer than 30,000.
    static ToolResultPart truncatedResult(ToolResultPart result);

    // The turn's full system prompt: the configuration's prompt followed by the workspace,
    // skills, slash-invocation and plan blocks that apply. Reads the final tool list.
    QString buildSystemPrompt() const;

    // The permission gate: nothing when the call may run, else its finished result. Throws
    // Cancelled only when the turn was cancelled while a permission prompt waited.
    QCoro::Task<std::optional<ToolResultPart>> dispatchToolCall(ToolCallPart call, CancelToken token);
    // Runs an approved call; a failure becomes an error result. Throws only what ends the turn.
    QCoro::Task<ToolResultPart> execute(ToolCallPart call, CancelToken token);

    const Configuration &configuration() const { return m_configuration; }
    const QList<AgentToolPtr> &tools() const { return m_tools; }
    const QList<MessagePart> &committed() const { return m_committed; }
    const QList<MessagePart> &lastPartial() const { return m_lastPartial; }
    int spendAutoRuns() const { return m_spendAutoRuns; }
    // The request ids collected so far in this turn.
    const std::shared_ptr<RequestIDSink> &requestIDs() const { return m_requestIDs; }

private:

    QCoro::Task<void> runSteps(CancelToken token);
    QCoro::Task<bool> runToolCalls(QList<ToolCallPart> calls, CancelToken token);
    QCoro::Task<QList<ToolResultPart>> runConcurrently(QList<ToolCallPart> calls, CancelToken token);
    void onPartial(const QList<MessagePart> &parts);
    void publish(const QList<MessagePart> &parts, bool save);
    // Shows the parts in the reply (all of them in its parts when `withParts`; while it streams
    // they live in LiveMessageParts) and tells the screen.
    void show(const QList<MessagePart> &parts, bool withParts);
    void saveContext();
    // Shows a step's finished parts and saves them. The text a streamed reply gained since its
    // last whole save is first written into its row (and its search indexes) by the store's
    // writer, off this thread, so the save that follows finds the text stored and its cost
    // does not grow with the reply.
    QCoro::Task<void> publishFinished(QList<MessagePart> parts);
    // Whether a save while the reply streams writes only the characters new since the last
    // save (as pieces, off this thread), not the whole context.
    bool savesStreamedPieces() const;
    void saveStreamedPieces();
    // Saves what an update showed that no save has written yet, once the interval since the
    // last save has passed, whether or not another update comes.
    void saveShownLate();
    void onContextSaved();
    void keepPartialText();
    void interruptOpenCalls();
    void recordRequestIDs();
    AgentToolContext toolContext() const;
    bool responseAlive() const;
    bool conversationAlive() const;
    qint64 nowMs() const;

    Configuration m_configuration;
    QPointer<ConversationRecord> m_conversation;
    QUuid m_conversationID;
    QList<QPointer<MessageRecord>> m_history;
    QPointer<MessageRecord> m_response;
    QUuid m_responseID;
    std::shared_ptr<ModelContext> m_context;
    QList<AgentToolPtr> m_tools;
    std::function<void()> m_onUpdate;

    QList<MessagePart> m_committed;
    QList<MessagePart> m_lastPartial;
    qint64 m_lastStreamingSaveMs; // the distant past, so a turn's first streamed update is saved
    QTimer m_lateSave;            // armed while an update is shown and not yet saved
    // The reply's text as the store holds it (its row with the pieces written since), once a
    // whole save has written the row; until then the next save is a whole one.
    std::optional<QString> m_storedText;
    // The text the reply's row itself holds: that of the last whole save (pieces aside).
    std::optional<QString> m_rowText;
    bool m_wrotePieces = false;
    int m_spendAutoRuns = 0;

    Services m_services;
    std::shared_ptr<RequestIDSink> m_requestIDs;
};

} // namespace halvern
