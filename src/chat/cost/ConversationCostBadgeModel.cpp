/*
 * Caches the summed cost of a list of messages that it watches through weak pointers. Charge and
 * request id signals lead to `recompute`, which sums the whole list again and emits only when a
 * figure differs. A new quota display leaves the cached sum alone and only announces that the
 * formatted text must be read again.
 */
#include "ConversationCostBadgeModel.h"

#include "model/account/AccountStore.h"
#include "model/records/MessageRecord.h"

namespace halvern {

ConversationCostBadgeModel::ConversationCostBadgeModel(QObject *parent) : QObject(parent)
{
    connect(&AccountStore::shared(), &AccountStore::quotaDisplayChanged, this, [this] {
        emit displayChanged();
        emit formattedTotalChanged();
    });
}

QList<MessageRecord *> ConversationCostBadgeModel::messages() const
{
    QList<MessageRecord *> out;
    out.reserve(m_messages.size());
    for (const QPointer<MessageRecord> &message : m_messages)
        if (message)
            out.append(message);
    return out;
}

void ConversationCostBadgeModel::setMessages(const QList<MessageRecord *> &messages)
{
    // Without this, a message in both lists would be connected twice, and one no longer listed
    // would still trigger sums.
    for (const QPointer<MessageRecord> &message : std::as_const(m_messages))
        if (message)
            disconnect(message, nullptr, this, nullptr);
    m_messages.clear();
    m_messages.reserve(messages.size());
    for (MessageRecord *message : messages) {
        if (!message)
            continue;
        m_messages.append(message);
        // A reply's amount arrives after the reply; new request ids reset it until looked up.
        connect(message, &MessageRecord::chargedQuotaChanged, this, &ConversationCostBadgeModel::recompute);
        connect(message, &MessageRecord::chargeRequestIDsRawChanged, this, &ConversationCostBadgeModel::recompute);
        // Queued, so the sum runs on a later event loop turn, when the message's QPointer reads
        // null and `messages` skips it.
        connect(message, &QObject::destroyed, this, &ConversationCostBadgeModel::recompute, Qt::QueuedConnection);
    }
    emit messagesChanged();
    recompute();
}

AccountService::QuotaDisplay ConversationCostBadgeModel::display() const
{
    return AccountStore::shared().quotaDisplay();
}

QString ConversationCostBadgeModel::formattedTotal() const
{
    return display().format(m_cost.total);
}

void ConversationCostBadgeModel::recompute()
{
    const ConversationCost cost = ConversationCost::of(messages());
    if (cost.total == m_cost.total && cost.chargedCount == m_cost.chargedCount && cost.isPending == m_cost.isPending)
        return;
    // The count or pending flag can change alone: an amount of 0 arriving ends the wait but leaves
    // the text as it was.
    const bool totalChanged = cost.total != m_cost.total;
    m_cost = cost;
    emit costChanged();
    if (totalChanged)
        emit formattedTotalChanged();
}

} // namespace halvern
