/*
 * Works out what the chat shows for a tool call and its permission request: titles, status,
 * subtitle, input text and the kind of details. The functions keep no state and judge only what
 * they are handed, so a caller has to ask again once a result arrives or a request is answered.
 * Input that cannot be decoded counts as a call without arguments, which leads to a fallback or to
 * no text.
 */
#include "ActivityRules.h"

#include "agent/core/AgentToolError.h"
#include "agent/todo/TodoWriteTool.h"
#include "markdown/TextUnits.h"
#include "platform/i18n/Localization.h"

#include <QStringList>

namespace halvern {

namespace {

const QString dangerousTitleKey = QStringLiteral("agent.permission.dangerous.title");

nlohmann::json argumentsOf(const QString &input)
{
    return ToolCallPart::decodeArguments(input).value_or(nlohmann::json::object());
}

// A missing key and a value that is not a string both give nothing; an empty string counts as
// present.
std::optional<QString> textArgument(const nlohmann::json &args, const char *key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The separator stands only between two values that are present: name "a" and file "b" give "a /
// b", name alone gives "a". With neither the result is an empty string, so toolCallSubtitle() then
// returns an empty subtitle and not nullopt.
QString joinedArguments(const nlohmann::json &args, const char *first, const char *second, const QString &separator)
{
    QStringList present;
    for (const char *key : {first, second})
        if (const auto value = textArgument(args, key))
            present << *value;
    return present.join(separator);
}

bool isControlOrBidi(char32_t c)
{
    // A newline is itself a control character, so it has to be let through before the category is
    // looked at, or details of several lines would run into one.
    if (c == U'\n')
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    // Format characters include the bidi overrides and zero-width characters, which can make a
    // command look different from what it is. The zero-width joiner is one too, so a joined emoji
    // shows an escape between its parts.
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString permissionBarTitle(const PermissionRequest &request)
{
    const QString own = localized(request.titleKey);
    // Getting the key itself back is taken to mean that it has no text, and the generic title with
    // the tool's name steps in.
    if (own != request.titleKey)
        return own;
    return localizedFormat(QStringLiteral("agent.permission.generic.title"), {request.toolName});
}

bool permissionAlwaysOffered(const PermissionRequest &request)
{
    // Either sign is enough to withhold the lasting answer: a pattern that stands for no rule, or
    // the title of a dangerous call.
    return request.sessionRule.pattern != neverRuleKey() && request.titleKey != dangerousTitleKey;
}

QString permissionAlwaysHelp(const PermissionRequest &request)
{
    if (request.sessionRule.pattern.isEmpty())
        return localized(QStringLiteral("agent.permission.always"));
    return localizedFormat(QStringLiteral("agent.permission.always.help"), {request.sessionRule.pattern});
}

QString visibleControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\t')
            out += QStringLiteral("\\t");
        else if (c == U'\r')
            out += QStringLiteral("\\r");
        else if (isControlOrBidi(c))
            out += QStringLiteral("\\u{%1}").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString middleCutDetail(const QString &text)
{
    QString cut = text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Lines are cut first, and the length check below then applies to what is left, as the first
    // or last line may itself be too long.
    if (lines.size() > permissionDetailLines)
        cut = lines.first() + QStringLiteral("\n\u2026\n") + lines.last();
    // The size counts UTF-16 units, of which there are at least as many as graphemes, so a text
    // that passes here needs no grapheme scan.
    if (cut.size() <= permissionDetailChars)
        return cut;
    // Cut on grapheme boundaries so no emoji or accent is split.
    const auto starts = textunits::graphemeStarts(cut);
    const qsizetype clusters = qsizetype(starts.size()) - 1; // the last entry is the end
    if (clusters <= permissionDetailChars)
        return cut;
    // With a limit of 10 and 25 clusters, half is 5: clusters 0 to 4 and 20 to 24 stay. The
    // ellipsis comes on top of the limit.
    const qsizetype half = permissionDetailChars / 2;
    const qsizetype headEnd = starts[half];
    const qsizetype tailStart = starts[clusters - half];
    return cut.left(headEnd) + QStringLiteral("\u2026") + cut.mid(tailStart);
}

QString toolCallStatusName(ToolCallStatus status)
{
    switch (status) {
    case ToolCallStatus::running: return QStringLiteral("running");
    case ToolCallStatus::waiting: return QStringLiteral("waiting");
    case ToolCallStatus::done: return QStringLiteral("done");
    case ToolCallStatus::error: return QStringLiteral("error");
    case ToolCallStatus::denied: return QStringLiteral("denied");
    case ToolCallStatus::interrupted: return QStringLiteral("interrupted");
    }
    // Without a default case above, a compiler can warn when a new status is left out.
    return {};
}

bool isWaitingForPermission(const ToolCallPart &call, const QUuid &conversationID, const PermissionCenter &permissions)
{
    if (conversationID.isNull())
        return false;
    const auto pending = permissions.pendingRequest(conversationID);
    // Only the call named by the conversation's pending request is waiting; others without a
    // result count as running or interrupted.
    return pending && pending->callID == call.id;
}

ToolCallStatus toolCallStatus(const ToolCallPart &call, const std::optional<ToolResultPart> &result,
                              const QUuid &conversationID, bool isGenerating, const PermissionCenter &permissions)
{
    // A result settles the status, even if a request for the call is still pending or the reply is
    // still being generated.
    if (result) {
        switch (result->outcome) {
        case ToolResultPart::Outcome::success: return ToolCallStatus::done;
        case ToolResultPart::Outcome::error: return ToolCallStatus::error;
        case ToolResultPart::Outcome::denied: return ToolCallStatus::denied;
        case ToolResultPart::Outcome::interrupted: return ToolCallStatus::interrupted;
        }
    }
    if (isWaitingForPermission(call, conversationID, permissions))
        return ToolCallStatus::waiting;
    // Once generation has stopped, a call without a result is shown as interrupted and not as
    // running forever.
    return isGenerating ? ToolCallStatus::running : ToolCallStatus::interrupted;
}

std::optional<QString> toolCallSubtitle(const ToolCallPart &call)
{
    const nlohmann::json args = argumentsOf(call.input);
    const QString &name = call.name;
    if (name == QLatin1String("webfetch"))
        return textArgument(args, "url");
    if (name == QLatin1String("todowrite")) {
        const auto items = TodoWriteTool::items(args);
        if (!items)
            return std::nullopt;
        return localizedFormat(QStringLiteral("agent.tool.todowrite.count"), {qlonglong(items->size())});
    }
    if (name == QLatin1String("skill"))
        return joinedArguments(args, "name", "file", QStringLiteral(" / "));
    if (name == QLatin1String("generate_image") || name == QLatin1String("generate_video"))
        return textArgument(args, "prompt");
    // These tools show "." when the path is missing or is not a string.
    if (name == QLatin1String("read") || name == QLatin1String("list") || name == QLatin1String("write")
        || name == QLatin1String("edit"))
        return textArgument(args, "path").value_or(QStringLiteral("."));
    if (name == QLatin1String("glob") || name == QLatin1String("grep"))
        return joinedArguments(args, "pattern", "include", QStringLiteral("  "));
    if (name == QLatin1String("shell")) {
        // An empty description counts as none, so the command itself is shown.
        const auto description = textArgument(args, "description");
        if (description && !description->isEmpty())
            return description;
        return textArgument(args, "command");
    }
    if (name == QLatin1String("mcp_add") || name == QLatin1String("mcp_remove")
        || name == QLatin1String("skill_remove"))
        return textArgument(args, "name");
    if (name == QLatin1String("skill_install"))
        return joinedArguments(args, "skill", "source", QStringLiteral(" \u2190 "));
    return std::nullopt;
}

// Decoded arguments are laid out with one key per line, indented by two spaces: {"b":1,"a":2}
// lists a before b. Text that cannot be decoded is shown as it came, and empty input as {}.
QString toolCallInputText(const QString &input)
{
    const auto args = ToolCallPart::decodeArguments(input);
    if (args && !args->empty()) {
        // nlohmann::json keeps object keys sorted and never escapes "/"; invalid UTF-8 is repaired.
        const std::string text = args->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return input.isEmpty() ? QStringLiteral("{}") : input;
}

QString cutToolOutput(const QString &output)
{
    if (textunits::graphemeCount(output, toolOutputLimit) <= toolOutputLimit)
        return output;
    const auto starts = textunits::graphemeStarts(output, toolOutputLimit);
    // The last start marks the end of the kept part, so the cut falls between graphemes.
    return output.left(starts.back()) + QStringLiteral("\n\u2026");
}

ToolCallDetails toolCallDetails(const ToolCallPart &call, const std::optional<ToolResultPart> &result)
{
    const nlohmann::json args = argumentsOf(call.input);
    if (call.name == QLatin1String("todowrite") && TodoWriteTool::items(args))
        return ToolCallDetails::todo;
    // Only the file tools write the diff marker; the same line in a shell's or a fetched page's
    // output is ordinary text and must not hide what the call ran.
    const bool writesDiff = call.name == QLatin1String("write") || call.name == QLatin1String("edit");
    if (writesDiff && result && result->output.contains(diffMarker))
        return ToolCallDetails::diff;
    if (call.name == QLatin1String("shell") && textArgument(args, "command"))
        return ToolCallDetails::command;
    return ToolCallDetails::input;
}

QString toolCallDiff(const QString &output)
{
    // Splits at the first marker; what precedes it is left out, and without a marker the diff is
    // empty.
    const qsizetype at = output.indexOf(diffMarker);
    return at < 0 ? QString() : output.mid(at + diffMarker.size());
}

std::optional<ToolCallPart> runningToolCall(const QList<ToolCallPart> &calls,
                                            const QHash<QString, ToolResultPart> &results, bool isGenerating)
{
    if (!isGenerating)
        return std::nullopt;
    // Searches from the end, so of several open calls the last one wins: with a, b and c, and a
    // result for c only, this returns b.
    for (auto it = calls.crbegin(); it != calls.crend(); ++it)
        if (!results.contains(it->id))
            return *it;
    return std::nullopt;
}

int failedToolCallCount(const QList<ToolCallPart> &calls, const QHash<QString, ToolResultPart> &results)
{
    int failed = 0;
    for (const ToolCallPart &call : calls) {
        const auto it = results.constFind(call.id);
        // Denied and interrupted calls are not failures, nor are those still without a result.
        if (it != results.cend() && it->outcome == ToolResultPart::Outcome::error)
            ++failed;
    }
    return failed;
}

} // namespace halvern
