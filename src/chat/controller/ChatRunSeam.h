#pragma once

#include "platform/async/CancelToken.h"
#include "model/values/AgentPermission.h"
#include "model/values/StoredEnums.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class ConversationRecord;
class MessageRecord;
class ModelContext;
class ProviderRecord;

// The settings of one agent turn, as the chat screen fills them.
struct ChatRunConfiguration {
    QPointer<ProviderRecord> provider;
    QString apiKey;
    QString modelID;
    ReasoningLevel reasoning = ReasoningLevel::medium;
    QString systemPrompt;
    AgentPermissionMode mode = AgentPermissionMode::manual;
    std::optional<QString> workspace; // the project folder, in code mode only
    bool isCodeMode = false;
};

// Everything one turn needs. The context is shared so the records stay owned while the turn
// runs, also after the screen that started it is gone.
struct ChatRunRequest {
    ChatRunConfiguration configuration;
    std::shared_ptr<ModelContext> context;
    QPointer<ConversationRecord> conversation;
    QUuid conversationID;
    QList<MessageRecord *> history; // oldest first; ends with the user message
    QPointer<MessageRecord> response; // the placeholder the turn writes into
    std::function<void()> onUpdate;   // once per streamed update, on the main thread
    CancelToken token;                // the stop request of the turn
};

// Makes and runs the turn: returns when it ended, throws Cancelled when stopped, or the error
// that ended it. Production runs the agent runner; tests script it.
using ChatRunFactory = std::function<QCoro::Task<>(ChatRunRequest)>;

// The agent runner as the turn of a chat.
ChatRunFactory agentRunFactory();

} // namespace halvern
