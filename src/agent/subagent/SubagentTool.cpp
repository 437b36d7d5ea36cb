/*
 * Runs a nested model loop that answers one prompt with a report. run() checks the prompt and the
 * context, builds four file-reading tools and two scratch messages, then alternates between a
 * model step and the tool calls that step asks for. The transcript is the state that grows:
 * answers and tool results are appended to it, and it is put into the assistant message again
 * before the next step. The loop ends with an answer that calls no tool, at the step limit, or by
 * an exception such as cancellation.
 */
#include "agent/subagent/SubagentTool.h"

#include "agent/codetools/FileTools.h"
#include "agent/core/ResultTruncation.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "providers/StreamValues.h"

#include <QDateTime>

#include <memory>

namespace halvern {

namespace {

const char *const descriptionText =
    "Launch a sub-agent with a fresh context to explore the project and report back. Use it for broad, "
    "self-contained research \u2014 finding where something is implemented, tracing how a feature works across "
    "many files, surveying usages \u2014 so that the large amount of file content it reads stays out of this "
    "conversation. The sub-agent can only read files (read, list, glob, grep); it cannot edit files, run "
    "commands or browse the web. Give it complete, self-contained instructions (it does not see this "
    "conversation) and say exactly what the report should contain. Don't use it for a single file you already "
    "know; read that file directly.";

// Both fields are required of the model, but run() insists on the prompt alone; a missing
// description just leaves the call without a summary.
const char *const parametersText =
    "{\"type\":\"object\",\"properties\":{\"description\":{\"type\":\"string\",\"description\":\"A short (3-6 "
    "word) summary of the task\"},\"prompt\":{\"type\":\"string\",\"description\":\"Complete instructions for the "
    "sub-agent, including what to report back\"}},\"required\":[\"description\",\"prompt\"]}";

QString systemPromptFor(const QString &workspace)
{
    return QStringLiteral("You are a sub-agent exploring a code project for another assistant. The project folder "
                          "is ")
        + workspace
        + QStringLiteral(". Use the tools to find what you are asked for; you cannot modify files or run commands. "
                         "When you are done, reply with a concise, factual report: key findings, file paths with "
                         "line numbers, and short code excerpts only where they are essential. Your reply goes to "
                         "the other assistant, not to the user.");
}

QString limitNote()
{
    return QStringLiteral("\n\n[Sub-agent reached its %1-step limit; the report may be incomplete.]")
        .arg(SubagentTool::stepLimit);
}

QString emptyReport(int steps)
{
    return QStringLiteral("The sub-agent stopped after %1 step(s) without a report.").arg(steps);
}

// A message object for the sub-agent's own request; never inserted into a store.
std::unique_ptr<MessageRecord> scratchMessage(MessageRole role, const QString &content)
{
    auto message = std::make_unique<MessageRecord>(QUuid::createUuid(), role, content,
                                                   QDateTime::currentDateTimeUtc(), false, nullptr);
    message->setIsScratch(true);
    return message;
}

} // namespace

AgentToolDefinition SubagentTool::definition() const
{
    // The description holds non-ASCII dashes, so its bytes must be read as UTF-8.
    return {QStringLiteral("task"), QString::fromUtf8(descriptionText), QString::fromUtf8(parametersText)};
}

std::optional<QString> SubagentTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "description");
}

QString SubagentTool::ruleKey(const AgentToolArguments &) const
{
    // The arguments are ignored, so every call has the same key, whatever its prompt.
    return QStringLiteral("task");
}

// The parameters are taken by value because a coroutine keeps its own copies while suspended;
// references could outlive what they point to.
QCoro::Task<ToolResultPart> runSubagentToolCall(QList<AgentToolPtr> tools, ToolCallPart call,
                                                AgentToolContext context, CancelToken token)
{
    const AgentToolPtr tool = findTool(tools, call.name);
    const std::optional<nlohmann::json> arguments = ToolCallPart::decodeArguments(call.input);
    if (!tool || !arguments) {
        ToolResultPart refused;
        refused.callID = call.id;
        refused.output = QStringLiteral("Unknown tool or invalid arguments.");
        refused.outcome = ToolResultPart::Outcome::error;
        co_return refused;
    }
    auto execution = executeToolCall(tool, call.id, *arguments, std::move(context), std::move(token));
    ToolResultPart result = co_await execution;
    co_return ToolResultPart(result);
}

QCoro::Task<QString> SubagentTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken token)
{
    // Trimming makes a prompt of blanks count as missing.
    const QString prompt = stringArgument(arguments, "prompt").value_or(QString()).trimmed();
    if (prompt.isEmpty())
        throw AgentToolError(QStringLiteral("Missing prompt."));
    // A provider record gone since the turn began leaves nothing to call, like no model at all.
    if (!context.model || !context.model->provider || !context.workspace)
        throw AgentToolError(QStringLiteral("Sub-agents are only available in code mode with a project folder."));

    const AgentModel model = *context.model;
    const QList<AgentToolPtr> tools{std::make_shared<ReadFileTool>(), std::make_shared<ListFilesTool>(),
                                    std::make_shared<GlobTool>(), std::make_shared<GrepTool>()};
    QList<AgentToolDefinition> definitions;
    for (const AgentToolPtr &tool : tools)
        definitions.append(tool->definition());

    // No response message (so no file-change journal) and no model (so no further sub-agents).
    AgentToolContext toolContext;
    toolContext.modelContext = context.modelContext;
    toolContext.conversationID = context.conversationID;
    toolContext.workspace = context.workspace;

    // Both messages are owned by the coroutine frame, so the raw pointers handed to m_step stay
    // valid while its result is awaited.
    const std::unique_ptr<MessageRecord> request = scratchMessage(MessageRole::user, prompt);
    const std::unique_ptr<MessageRecord> transcriptMessage = scratchMessage(MessageRole::assistant, QString());
    const QString system = systemPromptFor(*context.workspace);
    // Off stays off and every other level becomes low.
    const ReasoningLevel reasoning = model.reasoning == ReasoningLevel::off ? ReasoningLevel::off : ReasoningLevel::low;
    QList<MessagePart> transcript;

    // With a limit of 15, steps run from 0 to 14. The loop has no condition of its own; it is left
    // by a return or an exception in the body.
    for (int step = 0;; ++step) {
        token.throwIfCancelled();
        // The whole transcript replaces the parts each time. On the first step it is empty, so
        // m_step gets the prompt and an assistant message without parts.
        transcriptMessage->setParts(transcript);
        // The check before the loop is not enough, as the provider may go away while a step or a
        // tool call is awaited.
        if (!model.provider)
            throw AgentToolError(QStringLiteral("Sub-agents are only available in code mode with a project folder."));
        auto call = m_step(*model.provider, model.apiKey, model.modelID,
                           QList<MessageRecord *>{request.get(), transcriptMessage.get()}, system, reasoning,
                           definitions, AIService::PartsHandler(), token, RequestContext());
        const AIService::StreamedStep answer = co_await call;
        // The answer is appended before its calls run, so each result follows the call it belongs
        // to.
        transcript.append(answer.parts);
        // Just the text of the latest answer can become the report; earlier text stays in the
        // transcript.
        const QString text = MessagePart::joinedText(answer.parts).trimmed();
        const QList<ToolCallPart> calls = AIService::toolCalls(answer.parts);
        const bool lastStep = step == stepLimit - 1;

        if (calls.isEmpty()) {
            // The index is zero-based, so an empty first answer is reported as 1 step.
            if (text.isEmpty())
                co_return emptyReport(step + 1);
            co_return lastStep ? text + limitNote() : QString(text);
        }
        // Calls run one after another in the order of the answer, and cancellation is checked
        // before each.
        for (const ToolCallPart &toolCall : calls) {
            token.throwIfCancelled();
            auto execution = runSubagentToolCall(tools, toolCall, toolContext, token);
            const ToolResultPart result = co_await execution;
            // Results pass through truncatedToolResult() first because the transcript is sent
            // again on each later step.
            transcript.append(MessagePart(truncatedToolResult(result)));
        }
        // Text that came along with the last calls serves as the report; without text the empty
        // report is given.
        if (lastStep)
            co_return text.isEmpty() ? emptyReport(stepLimit) : text + limitNote();
    }
}

} // namespace halvern
