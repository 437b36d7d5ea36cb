#include "ToolCallCardModel.h"

#include "ActivityRules.h"
#include "bubble/ToolPresentation.h"

#include "agent/todo/TodoWriteTool.h"
#include "media/tools/GenerateMediaTool.h"

namespace halvern {

namespace {

QString todoStatusName(TodoWriteTool::Item::Status status)
{
    switch (status) {
    case TodoWriteTool::Item::Status::inProgress: return QStringLiteral("inProgress");
    case TodoWriteTool::Item::Status::completed: return QStringLiteral("completed");
    case TodoWriteTool::Item::Status::cancelled: return QStringLiteral("cancelled");
    // Breaks out to the shared return, so a value outside the enumeration also reads as pending.
    case TodoWriteTool::Item::Status::pending: break;
    }
    return QStringLiteral("pending");
}

} // namespace

ToolCallCardModel::ToolCallCardModel(QObject *parent) : QObject(parent)
{
    setPermissions(&PermissionCenter::shared());
}

void ToolCallCardModel::setPermissions(PermissionCenter *permissions)
{
    if (m_permissions)
        disconnect(m_permissions, nullptr, this, nullptr);
    m_permissions = permissions;
    // The waiting state comes and goes with the broker's requests.
    if (m_permissions)
        // Only this conversation's request moves a card to or from waiting.
        connect(m_permissions, &PermissionCenter::pendingRequestChanged, this, [this](const QUuid &conversationID) {
            if (conversationID == m_conversationID)
                emit changed();
        });
    emit changed();
}

QString ToolCallCardModel::title() const
{
    // An empty m_title means not set, so setTitle() with an empty string brings the tool table's
    // title back.
    return m_title.isEmpty() ? toolTitle(m_call.name) : m_title;
}

QString ToolCallCardModel::icon() const
{
    return m_icon.isEmpty() ? toolIcon(m_call.name) : m_icon;
}

void ToolCallCardModel::setCall(const ToolCallPart &call)
{
    if (call == m_call)
        return;
    m_call = call;
    emit changed();
}

void ToolCallCardModel::setResult(const std::optional<ToolResultPart> &result)
{
    if (result == m_result)
        return;
    m_result = result;
    emit changed();
}

void ToolCallCardModel::setResultText(const QString &output, const QString &outcome)
{
    const auto parsed = fromRawValue<ToolResultPart::Outcome>(outcome);
    if (!parsed) {
        setResult(std::nullopt);
        return;
    }
    // The id is copied from the call as it is now, so the call id has to be set first; a later
    // setCallID() leaves the stored result with the old one.
    setResult(ToolResultPart{m_call.id, output, *parsed});
}

void ToolCallCardModel::setCallID(const QString &id)
{
    // Changing a copy and passing it to setCall() keeps the comparison and the signal in one
    // place; setName() and setInput() do the same.
    ToolCallPart call = m_call;
    call.id = id;
    setCall(call);
}

void ToolCallCardModel::setName(const QString &name)
{
    ToolCallPart call = m_call;
    call.name = name;
    setCall(call);
}

void ToolCallCardModel::setInput(const QString &input)
{
    ToolCallPart call = m_call;
    call.input = input;
    setCall(call);
}

QString ToolCallCardModel::outcome() const
{
    return m_result ? rawValue(m_result->outcome) : QString();
}

void ToolCallCardModel::setConversationID(const QString &id)
{
    const QUuid parsed(id);
    if (parsed == m_conversationID)
        return;
    m_conversationID = parsed;
    emit changed();
}

void ToolCallCardModel::setGenerating(bool generating)
{
    if (generating == m_isGenerating)
        return;
    m_isGenerating = generating;
    emit changed();
}

void ToolCallCardModel::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

void ToolCallCardModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit changed();
}

void ToolCallCardModel::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    emit changed();
}

QString ToolCallCardModel::status() const
{
    // The center is dereferenced below, so a null QPointer, from setPermissions() or a destroyed
    // center, has to end here with an empty status.
    if (!m_permissions)
        return QString();
    return toolCallStatusName(toolCallStatus(m_call, m_result, m_conversationID, m_isGenerating, *m_permissions));
}

bool ToolCallCardModel::hasSubtitle() const
{
    return toolCallSubtitle(m_call).has_value();
}

QString ToolCallCardModel::subtitle() const
{
    return toolCallSubtitle(m_call).value_or(QString());
}

QString ToolCallCardModel::details() const
{
    switch (toolCallDetails(m_call, m_result)) {
    case ToolCallDetails::todo: return QStringLiteral("todo");
    case ToolCallDetails::diff: return QStringLiteral("diff");
    case ToolCallDetails::command: return QStringLiteral("command");
    case ToolCallDetails::input: return QStringLiteral("input");
    }
    return {};
}

QString ToolCallCardModel::inputText() const
{
    return toolCallInputText(m_call.input);
}

QString ToolCallCardModel::commandText() const
{
    const auto args = ToolCallPart::decodeArguments(m_call.input);
    if (!args)
        return {};
    const auto it = args->find("command");
    // The type check has to come before get(), which throws on a value that is not a string. Input
    // {"command":"ls"} gives ls, while {"command":5} or an object without the key gives empty
    // text.
    return it != args->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString ToolCallCardModel::diffText() const
{
    return m_result ? toolCallDiff(m_result->output) : QString();
}

QVariantList ToolCallCardModel::todoItems() const
{
    if (m_call.name != QLatin1String("todowrite"))
        return {};
    // There are two fallbacks: input that does not decode is read as an empty object, and a
    // missing value from items() is replaced by an empty list.
    const auto items = TodoWriteTool::items(ToolCallPart::decodeArguments(m_call.input).value_or(nlohmann::json::object()));
    QVariantList rows;
    for (const TodoWriteTool::Item &item : items.value_or(QList<TodoWriteTool::Item>{}))
        rows << QVariantMap{{QStringLiteral("content"), item.content}, {QStringLiteral("status"), todoStatusName(item.status)}};
    return rows;
}

bool ToolCallCardModel::showsOutput() const
{
    if (!m_result)
        return false;
    switch (toolCallDetails(m_call, m_result)) {
    case ToolCallDetails::todo:
    case ToolCallDetails::diff:
        return false;
    case ToolCallDetails::command:
        return true;
    case ToolCallDetails::input:
        return !(m_call.name == QLatin1String("todowrite") && m_result->outcome == ToolResultPart::Outcome::success);
    }
    return false;
}

QString ToolCallCardModel::outputText() const
{
    // The text goes through cutToolOutput() for display; output() hands out the same result as
    // stored.
    return m_result ? cutToolOutput(m_result->output) : QString();
}

QStringList ToolCallCardModel::mediaRecordIDs() const
{
    if (!m_result || m_result->outcome != ToolResultPart::Outcome::success)
        return {};
    QStringList ids;
    for (const QUuid &id : GenerateMediaTool::mediaRecordIDs(m_result->output))
        ids << id.toString(QUuid::WithoutBraces).toUpper();
    return ids;
}

} // namespace halvern
