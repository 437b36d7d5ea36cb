#include "ConversationListModel.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "platform/i18n/Localization.h"

namespace halvern {

QString conversationPreview(const ConversationRecord &conversation)
{
    const QList<MessageRecord *> messages = conversation.messages();
    if (messages.isEmpty())
        return localized(QStringLiteral("chats.preview.empty"));
    const MessageRecord *latest = messages.first();
    for (const MessageRecord *message : messages) {
        // Strictly later only, so the first of equal times stays.
        if (message->createdAt() > latest->createdAt())
            latest = message;
    }
    return latest->content();
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const auto &[groupKey, record] = m_rows.at(index.row());
    if (role == GroupKeyRole)
        return groupKey;
    if (!record)
        return {};
    switch (role) {
    case IdRole:
        return record->id().toString(QUuid::WithoutBraces);
    case TitleRole:
        return record->title();
    case PreviewRole:
        return conversationPreview(*record);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{IdRole, "conversationID"}, {TitleRole, "title"}, {PreviewRole, "preview"}, {GroupKeyRole, "groupKey"}};
}

void ConversationListModel::setRows(const QList<QPair<QString, ConversationRecord *>> &rows)
{
    beginResetModel();
    const int before = int(m_rows.size());
    m_rows.clear();
    for (const auto &[key, record] : rows)
        m_rows.append({key, QPointer<ConversationRecord>(record)});
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

} // namespace halvern
