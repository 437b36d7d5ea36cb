/*
 * Builds the child models for a run of tool calls and reasoning parts and derives the group's
 * header from the same data. setPartsJson() decodes the parts, collects the results by call id and
 * hands both to setParts(), which matches parts to child models by position. The group holds the
 * permission center, conversation and generating state for its cards, and a change to one of them
 * is passed down before the group emits changed(). The summary, unless set, and the running call
 * are computed on each read from m_parts and m_results.
 */
#include "ToolCallGroupModel.h"

#include "ActivityRules.h"
#include "ReasoningModel.h"
#include "ToolCallCardModel.h"
#include "bubble/ToolPresentation.h"


namespace halvern {

ToolCallGroupModel::ToolCallGroupModel(QObject *parent) : QObject(parent)
{
    setPermissions(&PermissionCenter::shared());
}

void ToolCallGroupModel::setPermissions(PermissionCenter *permissions)
{
    if (m_permissions)
        disconnect(m_permissions, nullptr, this, nullptr);
    m_permissions = permissions;
    // The header's waiting label follows the broker.
    if (m_permissions)
        // Only this conversation's request moves a card to or from waiting.
        connect(m_permissions, &PermissionCenter::pendingRequestChanged, this, [this](const QUuid &conversationID) {
            if (conversationID == m_conversationID)
                emit changed();
        });
    // Cards that already exist are moved to the new center here; cards made later get it in
    // setParts().
    for (QObject *member : std::as_const(m_members))
        if (auto *card = qobject_cast<ToolCallCardModel *>(member))
            card->setPermissions(permissions);
    emit changed();
}

void ToolCallGroupModel::setParts(const QList<MessagePart> &parts, const QHash<QString, ToolResultPart> &results)
{
    // m_parts keeps calls and reasoning only, so index i in m_parts and in the members built below
    // stands for the same part, and a part that is not a call must be reasoning.
    m_parts.clear();
    for (const MessagePart &part : parts)
        if (part.toolCall() || part.reasoning())
            m_parts << part;
    m_results = results;

    // Members are kept by position while their kind stays, so a streaming update keeps each
    // card's expansion; a member whose kind changed is made anew.
    bool listChanged = m_members.size() != m_parts.size();
    QList<QObject *> members;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const MessagePart &part = m_parts.at(i);
        // With members [reasoning, card] and parts [reasoning, call, call], the first two are
        // reused and the third gets null and a new card. If the part at 0 turns into a call, the
        // cast below yields null and the old member is replaced.
        QObject *existing = i < m_members.size() ? m_members.at(i) : nullptr;
        if (const ToolCallPart *call = part.toolCall()) {
            auto *card = qobject_cast<ToolCallCardModel *>(existing);
            if (!card) {
                card = new ToolCallCardModel(this);
                card->setPermissions(m_permissions);
                // File writes and edits are open when the group is opened.
                card->setExpanded(call->name == QLatin1String("write") || call->name == QLatin1String("edit"));
                listChanged = true;
            }
            card->setCall(*call);
            const auto result = m_results.constFind(call->id);
            // A call without a result passes nullopt, which also clears what a reused card held
            // before.
            card->setResult(result == m_results.cend() ? std::nullopt : std::optional(*result));
            members << card;
        } else {
            auto *reasoning = qobject_cast<ReasoningModel *>(existing);
            if (!reasoning) {
                reasoning = new ReasoningModel(this);
                listChanged = true;
            }
            reasoning->setText(part.reasoning()->text);
            members << reasoning;
        }
    }
    // Compares the old list with the new one, so m_members may be replaced only afterwards.
    // deleteLater() leaves the old objects alive until control returns to the event loop, after
    // the signals below are emitted.
    for (QObject *old : std::as_const(m_members))
        if (!members.contains(old))
            old->deleteLater();
    m_members = members;
    // Walks m_members, so it has to follow the assignment; new cards get their conversation and
    // generating state here.
    pushState();
    if (listChanged)
        emit membersChanged();
    emit changed();
}

void ToolCallGroupModel::setPartsJson(const QString &json)
{
    if (json == m_partsJson)
        return;
    m_partsJson = json;
    const QList<MessagePart> parts = decodeMessagePartsOrEmpty(json);
    QHash<QString, ToolResultPart> results;
    // A later result with the same call id replaces an earlier one, as insert() overwrites.
    for (const MessagePart &part : std::as_const(parts))
        if (const ToolResultPart *result = part.toolResult())
            results.insert(result->callID, *result);
    setParts(parts, results);
    emit partsJsonChanged();
}

void ToolCallGroupModel::pushState()
{
    for (QObject *member : std::as_const(m_members)) {
        if (auto *card = qobject_cast<ToolCallCardModel *>(member)) {
            card->setConversationID(conversationID());
            card->setGenerating(m_isGenerating);
        }
    }
}

void ToolCallGroupModel::setConversationID(const QString &id)
{
    const QUuid parsed(id);
    if (parsed == m_conversationID)
        return;
    m_conversationID = parsed;
    pushState();
    emit changed();
}

void ToolCallGroupModel::setGenerating(bool generating)
{
    if (generating == m_isGenerating)
        return;
    m_isGenerating = generating;
    pushState();
    emit changed();
}

void ToolCallGroupModel::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

QString ToolCallGroupModel::summary() const
{
    return m_summary.isEmpty() ? toolGroupSummary(calls(), failedCount()) : m_summary;
}

void ToolCallGroupModel::setSummary(const QString &summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    emit changed();
}

QList<ToolCallPart> ToolCallGroupModel::calls() const
{
    QList<ToolCallPart> out;
    for (const MessagePart &part : m_parts)
        if (const ToolCallPart *call = part.toolCall())
            out << *call;
    return out;
}

int ToolCallGroupModel::failedCount() const
{
    return failedToolCallCount(calls(), m_results);
}

std::optional<ToolCallPart> ToolCallGroupModel::runningCall() const
{
    return runningToolCall(calls(), m_results, m_isGenerating);
}

bool ToolCallGroupModel::runningCallWaiting() const
{
    const auto running = runningCall();
    // The order matters: both dereferences on the right rely on the two checks before them.
    return running && m_permissions && isWaitingForPermission(*running, m_conversationID, *m_permissions);
}

QString ToolCallGroupModel::runningCallSummary() const
{
    const auto running = runningCall();
    if (!running)
        return {};
    return toolCallSummary(running->name, running->input);
}

} // namespace halvern
