/*
 * Keeps a list model in step with a chat view's sorted messages, held oldest first in m_rows and
 * shown newest first through rowAt. setView fills the rows with resetTo; from then on the view's
 * signals drive sync and generationChanged, while the per-message connections made by watch lead
 * to rowChanged. m_index maps a record to its position and has to be rebuilt by reindex after
 * m_rows changes, because sync and rowChanged look records up in it.
 */
#include "MessageListModel.h"

#include "SummaryDivider.h"

#include "ChatView.h"
#include "chat/controller/ChatMessageOps.h"
#include "model/records/ConversationRecord.h"

#include "model/records/MessageRecord.h"
#include "model/store/Record.h"

#include <QVariantMap>

namespace halvern {

namespace {

QString roleText(MessageRole role)
{
    switch (role) {
    case MessageRole::user: return QStringLiteral("user");
    case MessageRole::system: return QStringLiteral("system");
    case MessageRole::assistant: break;
    }
    return QStringLiteral("assistant");
}

QVariantList attachmentList(const MessageRecord &message)
{
    QVariantList out;
    for (const ChatAttachment &attachment : message.attachments())
        out.append(QVariantMap{{QStringLiteral("id"), Record::uuidText(attachment.id)},
                               {QStringLiteral("kind"), attachment.kind},
                               {QStringLiteral("name"), attachment.name},
                               {QStringLiteral("location"), attachment.location},
                               {QStringLiteral("mimeType"), attachment.mimeType}});
    return out;
}

} // namespace

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

// Setting the same view again returns early, so no connection is made twice. A null view leaves
// the model without rows.
void MessageListModel::setView(ChatView *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view) {
        connect(m_view, &ChatView::sortedMessagesChanged, this, &MessageListModel::sync);
        connect(m_view, &ChatView::generationChanged, this, &MessageListModel::generationChanged);
        if (ConversationRecord *conversation = m_view->conversation()) {
            connect(conversation, &ConversationRecord::contextSummaryChanged, this, &MessageListModel::updateSummaryDivider);
            connect(conversation, &ConversationRecord::summaryCoversUntilChanged, this,
                    &MessageListModel::updateSummaryDivider);
        }
        // Taken before resetTo, so that rows read during the reset already answer IsGeneratingRole
        // for this view.
        m_generatingID = m_view->generatingMessageID();
    }
    resetTo(m_view ? m_view->sortedMessageCache() : QList<MessageRecord *>());
    emit viewChanged();
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The row is turned into a position first: of 5 rows, row 0 reads position 4, the newest message.
// An invalid index, a record deleted in the meantime and an unknown role give an empty QVariant.
QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MessageRecord *message = m_rows.at(rowAt(index.row()));
    if (!message)
        return {};
    switch (role) {
    case MessageIDRole: return Record::uuidText(message->id());
    case RoleRole: return roleText(message->role());
    case ContentRole: return message->content();
    case PartsRole: return QVariant::fromValue(message->parts());
    case AttachmentsRole: return attachmentList(*message);
    case IsErrorRole: return message->isError();
    case IsGeneratingRole: return m_generatingID && *m_generatingID == message->id();
    case RecordRole: return QVariant::fromValue(const_cast<MessageRecord *>(message));
    }
    return {};
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{MessageIDRole, "messageID"}, {RoleRole, "role"},       {ContentRole, "content"},
            {PartsRole, "parts"},         {AttachmentsRole, "attachments"}, {IsErrorRole, "isError"},
            {IsGeneratingRole, "isGenerating"}, {RecordRole, "record"}};
}

// Searches by id, as m_index is keyed by record pointer. Text that is not a UUID parses to the
// null id.
int MessageListModel::rowOf(const QString &messageID) const
{
    const QUuid id(messageID);
    for (int position = 0; position < m_rows.size(); ++position)
        if (m_rows.at(position) && m_rows.at(position)->id() == id)
            return rowAt(position);
    return -1;
}

// Old records are unwatched before the new ones are watched, so a record in both lists ends up
// with one set of connections, not two. The index is rebuilt before endResetModel, since views
// read the model again on that call.
void MessageListModel::resetTo(const QList<MessageRecord *> &messages)
{
    beginResetModel();
    for (const QPointer<MessageRecord> &message : std::as_const(m_rows))
        unwatch(message);
    m_rows.clear();
    for (MessageRecord *message : messages) {
        m_rows.append(message);
        watch(message);
    }
    reindex();
    endResetModel();
    emit countChanged();
    updateSummaryDivider();
}

// Also runs after a sync or reset, since added or removed messages can move the divider. Comparing
// the texts keeps the signal quiet while the place is the same.
void MessageListModel::updateSummaryDivider()
{
    ConversationRecord *conversation = m_view ? m_view->conversation() : nullptr;
    std::optional<QUuid> id;
    if (conversation && isAlive(conversation))
        id = summaryDividerMessageID(m_view->sortedMessageCache(), conversation->contextSummary(),
                                     conversation->summaryCoversUntil());
    const QString text = id ? Record::uuidText(*id) : QString();
    if (text == m_summaryDividerID)
        return;
    m_summaryDividerID = text;
    emit summaryDividerIDChanged();
}

// Brings the rows to the screen's new sorted list with row removals and inserts: the kept rows
// must stay in order and the new ones come after them (sending, replies, deletions, a resend).
// Anything else (a reordering) resets.
void MessageListModel::sync()
{
    // With rows A B C D and a new list A C D E, the walk keeps A, C and D (kept is 3) and marks
    // position 1. B then leaves as row 2, since 4 - 1 - 1 is 2, and E comes in as row 0. With rows
    // A B and a new list B A only B is kept, and A, still in m_index, leads to a reset.
    const QList<MessageRecord *> next = m_view ? m_view->sortedMessageCache() : QList<MessageRecord *>();
    QList<int> removed;
    qsizetype kept = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (kept < next.size() && m_rows.at(row) == next.at(kept))
            ++kept;
        else
            removed.append(row);
    }
    // The kept rows are a prefix of the new list; what follows them must be new to the list.
    for (qsizetype i = kept; i < next.size(); ++i) {
        if (m_index.contains(next.at(i))) {
            resetTo(next);
            return;
        }
    }
    // Last position first, so the positions still to be removed stay valid. rowAt counts from the
    // current size and so has to be asked before removeAt shortens the list.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        beginRemoveRows({}, rowAt(*it), rowAt(*it));
        unwatch(m_rows.at(*it));
        m_rows.removeAt(*it);
        endRemoveRows();
    }
    if (kept < next.size()) {
        // New messages are the newest: they come in at the top rows.
        beginInsertRows({}, 0, int(next.size() - kept - 1));
        for (qsizetype i = kept; i < next.size(); ++i) {
            m_rows.append(next.at(i));
            watch(next.at(i));
        }
        endInsertRows();
    }
    if (!removed.isEmpty() || kept < next.size()) {
        reindex();
        emit countChanged();
    }
    updateSummaryDivider();
}

// With `this` as the context of the lambdas, unwatch can drop them all in one disconnect, and they
// end when either object goes. Each passes just the role that changed.
void MessageListModel::watch(MessageRecord *message)
{
    if (!message)
        return;
    connect(message, &MessageRecord::contentChanged, this, [this, message] { rowChanged(message, {ContentRole}); });
    connect(message, &MessageRecord::partsChanged, this, [this, message] { rowChanged(message, {PartsRole}); });
    connect(message, &MessageRecord::isErrorChanged, this, [this, message] { rowChanged(message, {IsErrorRole}); });
    connect(message, &MessageRecord::attachmentsChanged, this,
            [this, message] { rowChanged(message, {AttachmentsRole}); });
}

void MessageListModel::unwatch(MessageRecord *message)
{
    if (message)
        disconnect(message, nullptr, this, nullptr);
}

void MessageListModel::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_index.insert(m_rows.at(row).data(), row);
}

void MessageListModel::rowChanged(MessageRecord *message, const QList<int> &roles)
{
    const auto it = m_index.constFind(message);
    if (it == m_index.cend())
        return;
    const QModelIndex at = index(rowAt(*it));
    emit dataChanged(at, at, roles);
}

// The new id is stored before the signals, because data() compares against it when a view rereads
// the row. Moving from message A to B signals both rows, one to clear the flag and one to set it.
void MessageListModel::generationChanged()
{
    const std::optional<QUuid> now = m_view ? m_view->generatingMessageID() : std::nullopt;
    if (now == m_generatingID)
        return;
    const std::optional<QUuid> before = std::exchange(m_generatingID, now);
    for (int position = 0; position < m_rows.size(); ++position) {
        const MessageRecord *message = m_rows.at(position);
        if (message && ((before && message->id() == *before) || (now && message->id() == *now)))
            emit dataChanged(index(rowAt(position)), index(rowAt(position)), {IsGeneratingRole});
    }
}

} // namespace halvern
