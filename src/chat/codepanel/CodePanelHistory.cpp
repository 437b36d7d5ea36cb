#include "CodePanelLoader.h"

#include "model/records/MessageRecord.h"

#include <QHash>

#include <limits>

namespace halvern::CodePanelLoader {

namespace {

bool readsAsAssistant(const MessageRecord *message)
{
    return message && message->role() == MessageRole::assistant;
}

// Arguments that are blank, invalid or not a JSON object read as an empty object.
nlohmann::json argumentsOf(const ToolCallPart &call)
{
    return ToolCallPart::decodeArguments(call.input).value_or(nlohmann::json::object());
}

std::optional<QString> stringArgument(const nlohmann::json &arguments, const char *key)
{
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A whole decimal integer: an optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> wholeNumber(QStringView text)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringView digits = negative || text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is allowed after a minus sign,
    // 9223372036854775807 otherwise.
    const quint64 bound = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tested before multiplying, so the magnitude cannot wrap around. Without a minus sign,
        // 922337203685477580 still accepts a 7 as its next digit but refuses an 8.
        if (magnitude > (bound - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, because the magnitude of the lowest value does not fit a qint64.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

struct Settled {
    CodePanelCommand::State state;
    QString output;
};

// What a shell result says: its status line chooses the state, the rest is the output.
Settled settle(const ToolResultPart &result)
{
    using Kind = CodePanelCommand::State::Kind;
    // "Exit code 2", a line feed and "no such file" split into that status and that rest. Without
    // a line feed the whole text is the status and the rest is empty.
    const qsizetype feed = result.output.indexOf(QLatin1Char('\n'));
    const QString status = feed < 0 ? result.output : result.output.left(feed);
    const QString rest = feed < 0 ? QString() : result.output.mid(feed + 1);
    switch (result.outcome) {
    // Here the outcome alone decides, and the first line is left out of the output whatever it
    // says.
    case ToolResultPart::Outcome::denied:
        return {CodePanelCommand::State::of(Kind::denied), rest};
    case ToolResultPart::Outcome::interrupted:
        return {CodePanelCommand::State::of(Kind::interrupted), rest};
    case ToolResultPart::Outcome::success:
    case ToolResultPart::Outcome::error:
        break;
    }
    if (status.startsWith(QLatin1String("Timed out")))
        return {CodePanelCommand::State::of(Kind::timedOut), rest};
    // "Exit code 3" leaves "3". Text without the phrase stays as it is, so a first line of just
    // "3" also reads as a code.
    QString number = status;
    number.remove(QStringLiteral("Exit code "));
    if (const auto code = wholeNumber(number)) {
        // The code read outranks the outcome: "Exit code 0" gives succeeded even when the outcome
        // is error.
        if (*code == 0)
            return {CodePanelCommand::State::of(Kind::succeeded), rest};
        return {CodePanelCommand::State::failed(*code), rest};
    }
    // No code was found, so the first line is not taken for a status and stays part of the output.
    if (result.outcome == ToolResultPart::Outcome::success)
        return {CodePanelCommand::State::of(Kind::succeeded), result.output};
    return {CodePanelCommand::State::failed(std::nullopt), result.output};
}

} // namespace

std::optional<QList<TodoWriteTool::Item>> todos(const QList<MessageRecord *> &messages)
{
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (!readsAsAssistant(*message))
            continue;
        const QList<MessagePart> parts = (*message)->parts();
        for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
            const ToolCallPart *call = part->toolCall();
            if (!call || call->name != QLatin1String("todowrite"))
                continue;
            // A call whose arguments give no list is passed over, and the search goes on to older
            // ones.
            if (auto items = TodoWriteTool::items(argumentsOf(*call)))
                return items; // the newest list, even an emptied one
        }
    }
    return std::nullopt;
}

QList<CodePanelCommand> commands(const QList<MessageRecord *> &messages, int limit,
                                 const std::optional<QUuid> &generatingMessageID,
                                 const std::optional<QString> &pendingCallID)
{
    using Kind = CodePanelCommand::State::Kind;
    QList<CodePanelCommand> list;
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (!readsAsAssistant(*message))
            continue;
        const QList<MessagePart> parts = (*message)->parts();
        if (parts.isEmpty())
            continue;
        // Gathered before the calls are walked, so each call finds its result by id wherever it
        // stands among the parts. If an id repeats, the last result wins.
        QHash<QString, ToolResultPart> results;
        for (const MessagePart &part : parts)
            if (const ToolResultPart *result = part.toolResult())
                results.insert(result->callID, *result);

        for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
            const ToolCallPart *call = part->toolCall();
            if (!call || call->name != QLatin1String("shell"))
                continue;
            const nlohmann::json arguments = argumentsOf(*call);
            const auto command = stringArgument(arguments, "command");
            if (!command)
                continue;
            CodePanelCommand entry;
            entry.id = call->id;
            entry.command = *command;
            if (auto summary = stringArgument(arguments, "description"); summary && !summary->isEmpty())
                entry.summary = summary;
            // The order matters: a result settles the state whatever the ids say, and the pending
            // call is tested before the generating message, or a call waiting inside the reply
            // being generated would show as running. A call with no result in any other reply
            // counts as interrupted.
            if (const auto result = results.constFind(call->id); result != results.cend()) {
                Settled settled = settle(*result);
                entry.state = settled.state;
                entry.output = settled.output;
            } else if (pendingCallID && *pendingCallID == call->id) {
                entry.state = CodePanelCommand::State::of(Kind::waiting);
            } else if (generatingMessageID && *generatingMessageID == (*message)->id()) {
                entry.state = CodePanelCommand::State::of(Kind::running);
            } else {
                entry.state = CodePanelCommand::State::of(Kind::interrupted);
            }
            list << std::move(entry);
            // Checked after each addition, so a limit below one still gives one command.
            if (list.size() >= limit)
                return list;
        }
    }
    return list;
}

} // namespace halvern::CodePanelLoader
