#pragma once

#include "agent/core/AgentToolError.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/AgentToolDefinition.h"
#include "model/values/MessagePart.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace halvern {

// A call's JSON input decoded into an object; tools read the keys they know, check their
// types themselves and ignore the rest.
using AgentToolArguments = nlohmann::json;

// The model a turn runs on, for tools that themselves call a model.
struct AgentModel {
    QPointer<ProviderRecord> provider;
    QString apiKey;
    QString modelID;
    ReasoningLevel reasoning = ReasoningLevel::medium;
};

// What one call runs with. Only the conversation is always set; every tool copes with the
// optional fields being absent. The context and records are held through alive checks, so a
// detached run never reaches a destroyed one.
struct AgentToolContext {
    QPointer<ModelContext> modelContext;
    QUuid conversationID;
    std::optional<QUuid> responseMessageID;
    std::optional<QString> workspace; // the project folder, an absolute path
    std::optional<AgentModel> model;
};

// One capability of the agent: describes itself to the model, tells the permission gate how
// risky a call is and runs one call. Tools are built for one turn and keep no state between
// calls; media tools may run two calls at once.
class AgentTool {
public:
    virtual ~AgentTool() = default;

    virtual AgentToolDefinition definition() const = 0;
    virtual AgentToolAccess accessClass() const { return AgentToolAccess::none; }
    // One line for tool cards and permission prompts; nothing shows the raw arguments instead.
    virtual std::optional<QString> summary(const AgentToolArguments &arguments) const;
    // The key saved rules are matched against; empty when the tool has no finer key, the
    // never key when no rule may ever allow the call.
    virtual QString ruleKey(const AgentToolArguments &arguments) const;
    // The result text the model reads. Fails with AgentToolError for ordinary failures and
    // with Cancelled when `token` stops it (which ends the turn).
    virtual QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) = 0;
    // True when this call needs the separate dangerous confirmation whatever the mode says.
    virtual bool isDangerousCall(const AgentToolArguments &arguments) const;
    // True for tools whose every call is put to the user, except in fullTrust.
    virtual bool alwaysAsks() const { return false; }
};

using AgentToolPtr = std::shared_ptr<AgentTool>;

// The first tool whose definition name equals `name` exactly; later namesakes are unreachable.
AgentToolPtr findTool(const QList<AgentToolPtr> &tools, const QString &name);

// The string under `key`, or nothing when missing or not a string.
std::optional<QString> stringArgument(const AgentToolArguments &arguments, const char *key);

// Runs one call and turns its end into a tool result: a return is a success with the text as
// is; any failure but a cancellation is an error whose text is "Error: " and the failure's
// description. Cancelled passes through.
QCoro::Task<ToolResultPart> executeToolCall(AgentToolPtr tool, QString callID, AgentToolArguments arguments,
                                            AgentToolContext context, CancelToken token);

} // namespace halvern
