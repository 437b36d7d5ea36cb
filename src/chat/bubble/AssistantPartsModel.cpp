/*
 * Turns the parts of a reply into list rows and keeps one view-model per non-text row alive while
 * the reply grows. setParts leads to rebuild, which cuts the parts into segments, brings the
 * existing rows up to date by position with updateRow, then adds or drops rows at the end.
 * pushState afterwards hands the conversation and the generating flag down to cards and groups.
 * The results and the newest to-do call are shared state that updateRow reads, so rebuild
 * refreshes them before it touches a row.
 */
#include "AssistantPartsModel.h"

#include "activity/ReasoningModel.h"
#include "activity/ToolCallCardModel.h"
#include "activity/ToolCallGroupModel.h"

#include "agent/core/PermissionCenter.h"

#include <QQmlEngine>

namespace halvern {

namespace {

const QString textKind = QStringLiteral("text");
const QString reasoningKind = QStringLiteral("reasoning");
const QString cardKind = QStringLiteral("card");
const QString groupKind = QStringLiteral("group");

QString kindOf(const AssistantSegment &segment)
{
    switch (segment.kind) {
    case AssistantSegment::Kind::text:
        return textKind;
    case AssistantSegment::Kind::group:
        return groupKind;
    case AssistantSegment::Kind::single:
        break;
    }
    // A single segment holds one part, either a reasoning part or a call that stands alone, so
    // whatever is not a call is reasoning.
    return segment.parts.constFirst().toolCall() ? cardKind : reasoningKind;
}

} // namespace

AssistantPartsModel::AssistantPartsModel(QObject *parent)
    : QAbstractListModel(parent), m_permissions(&PermissionCenter::shared())
{
}

AssistantPartsModel::~AssistantPartsModel() = default;

void AssistantPartsModel::setParts(const QList<MessagePart> &parts)
{
    // Equal parts are skipped only when rows exist. With no rows the rebuild runs again, which is
    // cheap and changes nothing if the parts still give no segments.
    if (parts == m_parts && !m_rows.isEmpty())
        return;
    m_parts = parts;
    rebuild();
}

void AssistantPartsModel::setPartsJson(const QString &json)
{
    if (json == m_partsJson)
        return;
    m_partsJson = json;
    const QList<MessagePart> parts = decodeMessagePartsOrEmpty(json);
    setParts(parts);
    emit partsJsonChanged();
}

void AssistantPartsModel::setPermissions(PermissionCenter *permissions)
{
    m_permissions = permissions;
    // This reaches only the rows that exist now; cards and groups made later take the broker from
    // m_permissions in updateRow.
    for (const Row &row : std::as_const(m_rows)) {
        if (auto *card = qobject_cast<ToolCallCardModel *>(row.item))
            card->setPermissions(permissions);
        else if (auto *group = qobject_cast<ToolCallGroupModel *>(row.item))
            group->setPermissions(permissions);
    }
}

void AssistantPartsModel::setConversationID(const QString &id)
{
    // Text that is not a UUID parses to the null id, so two different malformed texts compare
    // equal here and the second one signals nothing.
    const QUuid parsed(id);
    if (parsed == m_conversationID)
        return;
    m_conversationID = parsed;
    pushState();
    emit conversationIDChanged();
}

void AssistantPartsModel::setGenerating(bool generating)
{
    if (generating == m_isGenerating)
        return;
    m_isGenerating = generating;
    pushState();
    emit isGeneratingChanged();
}

void AssistantPartsModel::rebuild()
{
    m_results = resultsByCallID(m_parts);
    m_lastTodo = lastTodoCallID(m_parts);
    const QList<AssistantSegment> segments = assistantSegments(m_parts);
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = segments.size();

    // Rows present before and after are updated in place. Going from 3 rows to 5, rows 0 to 2 are
    // updated here and rows 3 and 4 are inserted below; going from 5 to 3, rows 3 and 4 are
    // removed.
    for (qsizetype i = 0; i < std::min(oldCount, newCount); ++i)
        if (updateRow(m_rows[i], segments.at(i)))
            emit dataChanged(index(int(i)), index(int(i)));

    if (newCount > oldCount) {
        beginInsertRows({}, int(oldCount), int(newCount - 1));
        // The result of updateRow is not needed here, since the insertion itself announces the new
        // rows. Each row is filled before endInsertRows, so views never read a half-made one.
        for (qsizetype i = oldCount; i < newCount; ++i) {
            Row row;
            updateRow(row, segments.at(i));
            m_rows << row;
        }
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows({}, int(newCount), int(oldCount - 1));
        // The view-models are released with deleteLater because delegates may still be bound to
        // them until the removal has been handled.
        for (qsizetype i = newCount; i < oldCount; ++i)
            if (m_rows.at(i).item)
                m_rows.at(i).item->deleteLater();
        m_rows.resize(newCount);
        endRemoveRows();
    }
    // This has to follow the row changes, because the last row is found by the final count: a
    // group that was last must lose its generating flag once another row comes after it.
    pushState();
    if (newCount != oldCount)
        emit countChanged();
}

bool AssistantPartsModel::updateRow(Row &row, const AssistantSegment &segment)
{
    const QString kind = kindOf(segment);
    const ToolCallPart *call = kind == cardKind ? segment.parts.constFirst().toolCall() : nullptr;
    // The id stays empty for every kind but a card. A group therefore keeps its view-model, and
    // its expansion, while calls are added to it, whereas a card whose call is replaced by another
    // gets a new one.
    const QString callID = call ? call->id : QString();
    bool changed = false;

    // A row whose kind (or lone call) changed starts afresh, with the start state of its kind.
    if (kind != row.kind || callID != row.callID) {
        if (row.item)
            row.item->deleteLater();
        row.item = nullptr;
        row.kind = kind;
        row.callID = callID;
        changed = true;
        if (kind == reasoningKind) {
            row.item = new ReasoningModel(this);
        } else if (kind == cardKind) {
            auto *card = new ToolCallCardModel(this);
            card->setPermissions(m_permissions);
            // Only the newest to-do list, and file writes and edits, start open; the start
            // state counts only when the card is made, so an older to-do card stays as it is.
            card->setExpanded((m_lastTodo && *m_lastTodo == call->id) || call->name == QLatin1String("write")
                              || call->name == QLatin1String("edit"));
            row.item = card;
        } else if (kind == groupKind) {
            auto *group = new ToolCallGroupModel(this);
            group->setPermissions(m_permissions);
            row.item = group;
        }
        // Rows are handed to QML, which must never collect them.
        if (row.item)
            QQmlEngine::setObjectOwnership(row.item, QQmlEngine::CppOwnership);
    }

    // Only text is carried by the row itself. New content for a view-model goes through its
    // setters and does not count as a row change, because the row still hands out the same object.
    if (kind == textKind) {
        if (row.text != segment.text) {
            row.text = segment.text;
            changed = true;
        }
    } else if (auto *reasoning = qobject_cast<ReasoningModel *>(row.item)) {
        // The item's type follows the row's kind, which was matched to the segment above, so the
        // first part is known to hold reasoning here, and `call` is known to be set in the card
        // branch.
        reasoning->setText(segment.parts.constFirst().reasoning()->text);
    } else if (auto *card = qobject_cast<ToolCallCardModel *>(row.item)) {
        card->setCall(*call);
        const auto result = m_results.constFind(call->id);
        // A call without a result yet gets an empty optional, which also clears a result that is
        // no longer among the parts.
        card->setResult(result == m_results.cend() ? std::nullopt : std::optional(*result));
    } else if (auto *group = qobject_cast<ToolCallGroupModel *>(row.item)) {
        group->setParts(segment.parts, m_results);
    }
    return changed;
}

void AssistantPartsModel::pushState()
{
    const QString conversation = conversationID();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QObject *item = m_rows.at(i).item;
        if (auto *card = qobject_cast<ToolCallCardModel *>(item)) {
            card->setConversationID(conversation);
            card->setGenerating(m_isGenerating);
        } else if (auto *group = qobject_cast<ToolCallGroupModel *>(item)) {
            group->setConversationID(conversation);
            // Only the last group of a reply being written can hold the running call.
            group->setGenerating(m_isGenerating && i == m_rows.size() - 1);
        }
    }
}

QObject *AssistantPartsModel::itemAt(int row) const
{
    // The item is a null pointer for text rows, so callers must expect null even for a valid row
    // number.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).item.data() : nullptr;
}

QString AssistantPartsModel::kindAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : QString();
}

int AssistantPartsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AssistantPartsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind;
    case TextRole:
        return row.text;
    case ItemRole:
        return QVariant::fromValue(row.item.data());
    default:
        return {};
    }
}

QHash<int, QByteArray> AssistantPartsModel::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"}, {ItemRole, "viewModel"}};
}

} // namespace halvern
