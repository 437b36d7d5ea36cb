// The permission gate and execution of one tool call of an agent turn.
#include "agent/runner/AgentRunner.h"
#include "agent/runner/GateDecision.h"
#include "agent/runner/ToolResultTexts.h"

#include "agent/core/PermissionCenter.h"
#include "agent/core/PermissionRules.h"
#include "agent/shellclass/ShellClassification.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "platform/net/NetworkError.h"

namespace halvern {

namespace {

const QString shellToolName = QStringLiteral("shell");

ToolResultPart resultFor(const ToolCallPart &call, QString output, ToolResultPart::Outcome outcome)
{
    return ToolResultPart{call.id, std::move(output), outcome};
}

// A failure that stops the turn instead of becoming a result the model reads.
bool endsTheTurn(const std::exception_ptr &failure)
{
    // Rethrowing is how the stored exception's type is read, so the pointer must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (const NetworkError &error) {
        // An aborted request counts as a stop; other network errors become results.
        return error.code() == QNetworkReply::OperationCanceledError;
    } catch (...) {
        return false;
    }
}

// The JSON pointer of the first string (value or key) that holds a NUL. A C string, and so a
// program's argument or a file name, ends at the NUL, while the gate and the user would judge the
// whole text: such a call is refused before anything judges it. The depth is bounded by decoding.
std::string pointerToken(std::string key)
{
    // Each replacement is two characters long, so stepping by 2 passes over it and its new "~" is
    // not escaped again: "a/b~c" becomes "a~1b~0c".
    for (std::size_t at = 0; (at = key.find_first_of("~/", at)) != std::string::npos; at += 2)
        key.replace(at, 1, key[at] == '~' ? "~0" : "~1");
    return key;
}

std::optional<std::string> firstNulCharacter(const nlohmann::json &value, const std::string &where = {})
{
    constexpr char nul = '\0';
    if (value.is_string())
        return value.get_ref<const std::string &>().find(nul) == std::string::npos ? std::nullopt
                                                                                     : std::optional(where);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string path = where + '/' + pointerToken(it.key());
            // The key is tested before its value, and the path returned here then contains the NUL
            // itself.
            if (it.key().find(nul) != std::string::npos)
                return path;
            if (std::optional<std::string> found = firstNulCharacter(it.value(), path))
                return found;
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (std::optional<std::string> found = firstNulCharacter(value[i], where + '/' + std::to_string(i)))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

AgentToolContext AgentRunner::toolContext() const
{
    AgentToolContext context;
    // A raw pointer: the runner's shared m_context keeps the store alive while the tool uses it.
    context.modelContext = m_context.get();
    context.conversationID = m_conversationID;
    context.responseMessageID = m_responseID;
    context.workspace = m_configuration.workspace;
    context.model = AgentModel{m_configuration.provider, m_configuration.apiKey, m_configuration.modelID,
                               m_configuration.reasoning};
    return context;
}

// An empty return sends the call on to execute(). The outcome of a refusal matters to
// runToolCalls: `denied` skips the remaining calls of the step, while `error` is only recorded and
// the next call is still considered.
QCoro::Task<std::optional<ToolResultPart>> AgentRunner::dispatchToolCall(ToolCallPart call, CancelToken token)
{
    const AgentToolPtr tool = findTool(m_tools, call.name);
    if (!tool)
        co_return resultFor(call, ToolResultTexts::unknownTool(call.name), ToolResultPart::Outcome::error);
    const std::optional<AgentToolArguments> decoded = ToolCallPart::decodeArguments(call.input);
    if (!decoded)
        co_return resultFor(call, ToolResultTexts::invalidArguments(call.input), ToolResultPart::Outcome::error);
    const AgentToolArguments arguments = *decoded;
    if (const std::optional<std::string> where = firstNulCharacter(arguments)) {
        // The path can hold a NUL when a key did, so it is spelled out to keep it out of the
        // result text.
        const QString shown = QString::fromStdString(*where).replace(QChar(u'\0'), QStringLiteral("\\u0000"));
        co_return resultFor(call, ToolResultTexts::nulCharacter(shown), ToolResultPart::Outcome::error);
    }
    const AgentPermissionMode mode = m_configuration.mode;
    const QString name = tool->definition().name;

    // In plan mode the shell is settled here by its command alone: no prompt appears and no saved
    // rule is consulted. Both tests must pass, so a read-only command that reaches outside the
    // project is refused too.
    if (mode == AgentPermissionMode::plan && name == shellToolName) {
        const QString command = ShellClassification::commandArgument(arguments);
        if (ShellClassification::isReadOnlyCommand(command) && !ShellClassification::isOutsideProject(command))
            co_return std::nullopt;
        co_return resultFor(call, ToolResultTexts::planRefusal(), ToolResultPart::Outcome::denied);
    }

    const QString ruleKey = tool->ruleKey(arguments);
    const AgentToolAccess access = tool->accessClass();
    // With the conversation gone there are no rules, so a call that a rule might have allowed asks
    // instead.
    const QList<PermissionRule> rules = conversationAlive() ? m_conversation->permissionRules() : QList<PermissionRule>();
    bool dangerous = false;
    // fullTrust skips the classification, which leaves `dangerous` false as GateFacts expects.
    if (mode != AgentPermissionMode::fullTrust) {
        dangerous = name == shellToolName
            ? ShellClassification::needsConfirmation(ShellClassification::commandArgument(arguments),
                                                     m_configuration.workspace.has_value(), mode)
            : tool->isDangerousCall(arguments);
    }
    const GateFacts facts(mode, access, m_configuration.isCodeMode, dangerous, tool->alwaysAsks());
    // The counter is a member passed by reference, so the media allowance is shared by all calls
    // of the turn, not renewed for each step.
    const GateDecision decision = decideToolCall(
        facts, [&] { return firstMatchingRule(rules, name, ruleKey).has_value(); }, m_spendAutoRuns);
    if (decision == GateDecision::allow)
        co_return std::nullopt;
    if (decision == GateDecision::deny) {
        co_return resultFor(call, ToolResultTexts::modeRefusal(name, rawValue(mode)), ToolResultPart::Outcome::error);
    }

    PermissionRequest request;
    request.id = QUuid::createUuid();
    request.conversationID = m_conversationID;
    request.callID = call.id;
    request.toolName = name;
    request.titleKey = permissionTitleKey(name, dangerous);
    // Without a summary from the tool, the prompt shows the raw arguments.
    request.detail = tool->summary(arguments).value_or(call.input);
    request.sessionRule = PermissionRule{name, ruleKey};

    if (m_onUpdate)
        m_onUpdate();
    PermissionCenter &center = m_services.permissions ? *m_services.permissions : PermissionCenter::shared();
    auto asking = center.ask(request, token);
    const PermissionReply reply = co_await asking;
    if (m_onUpdate)
        m_onUpdate();
    // Checked before the reply is read, so an approval that arrives with a cancelled turn neither
    // runs the call nor saves a rule.
    token.throwIfCancelled();

    switch (reply) {
    case PermissionReply::once:
        co_return std::nullopt;
    case PermissionReply::always:
        // When one of these conditions fails, "always" acts like "once": this call runs, but
        // nothing is saved and a later one is judged afresh.
        if (ruleKey != neverRuleKey() && !dangerous && conversationAlive()) {
            // Read again instead of using `rules`, which was copied before the wait: a rule added
            // while the prompt was open would otherwise be overwritten.
            QList<PermissionRule> saved = m_conversation->permissionRules();
            if (!saved.contains(request.sessionRule)) {
                saved.append(request.sessionRule);
                m_conversation->setPermissionRules(saved);
                if (m_context)
                    PersistenceController::save(*m_context);
            }
        }
        co_return std::nullopt;
    case PermissionReply::reject:
        break;
    }
    co_return resultFor(call, ToolResultTexts::userDenied(), ToolResultPart::Outcome::denied);
}

// Asks for no permission itself, so the caller must first have got an empty result from
// dispatchToolCall(). Only the call is handed over, which is why the tool lookup and the decoding
// are repeated here.
QCoro::Task<ToolResultPart> AgentRunner::execute(ToolCallPart call, CancelToken token)
{
    const AgentToolPtr tool = findTool(m_tools, call.name);
    if (!tool)
        co_return resultFor(call, ToolResultTexts::unknownTool(call.name), ToolResultPart::Outcome::error);
    const std::optional<AgentToolArguments> decoded = ToolCallPart::decodeArguments(call.input);
    if (!decoded)
        co_return resultFor(call, ToolResultTexts::invalidArguments(call.input), ToolResultPart::Outcome::error);
    AgentToolContext context = toolContext();
    std::exception_ptr failure;
    QString output;
    try {
        auto running = tool->run(*decoded, std::move(context), token);
        output = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // A tool that finished keeps its result even if the turn was cancelled meanwhile; runToolCalls
    // records it before it checks the token.
    if (!failure)
        co_return resultFor(call, output, ToolResultPart::Outcome::success);
    // Stops are rethrown unchanged, so they never appear as a tool error in the reply.
    if (endsTheTurn(failure))
        std::rethrow_exception(failure);
    // Whatever a stopped tool reports, the turn was stopped.
    token.throwIfCancelled();
    co_return resultFor(call, QStringLiteral("Error: ") + describeError(failure), ToolResultPart::Outcome::error);
}

} // namespace halvern
