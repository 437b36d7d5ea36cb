/*
 * Caches the charge of one message, reading it again when the message reports a change or another
 * one is set. The message is held weakly; no message and no known amount both read as 0, which
 * keeps the label hidden.
 */
#include "MessageCostModel.h"

#include "model/account/AccountStore.h"
#include "model/records/MessageRecord.h"

namespace halvern {

MessageCostModel::MessageCostModel(QObject *parent) : QObject(parent)
{
    connect(&AccountStore::shared(), &AccountStore::quotaDisplayChanged, this, [this] {
        emit displayChanged();
        emit formattedAmountChanged();
    });
}

QObject *MessageCostModel::message() const
{
    return m_message;
}

void MessageCostModel::setMessage(QObject *object)
{
    // An object of another type casts to null and is treated like setting no message.
    auto *message = qobject_cast<MessageRecord *>(object);
    if (message == m_message)
        return;
    // Otherwise the previous message's charge signal would go on triggering reads here.
    if (m_message)
        disconnect(m_message, nullptr, this, nullptr);
    m_message = message;
    if (m_message)
        connect(m_message, &MessageRecord::chargedQuotaChanged, this, &MessageCostModel::readCharge);
    emit messageChanged();
    readCharge();
}

AccountService::QuotaDisplay MessageCostModel::display() const
{
    return AccountStore::shared().quotaDisplay();
}

QString MessageCostModel::formattedAmount() const
{
    return display().format(m_quota);
}

void MessageCostModel::readCharge()
{
    const qint64 quota = m_message ? m_message->chargedQuota().value_or(0) : 0;
    if (quota == m_quota)
        return;
    m_quota = quota;
    emit costChanged();
    emit formattedAmountChanged();
}

} // namespace halvern
