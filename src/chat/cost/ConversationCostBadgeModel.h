#pragma once

#include "ConversationCost.h"

#include "model/account/QuotaDisplay.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MessageRecord;

// The conversation's running cost for the toolbar badge: the sum of what the service charged
// its replies, whether an amount is still being looked up, and the account's quota display.
// Follows every message's charge and the display as they change.
class ConversationCostBadgeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("model/records/MessageRecord.h")
    Q_PROPERTY(QList<halvern::MessageRecord *> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool hasCharges READ hasCharges NOTIFY costChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY costChanged)
    Q_PROPERTY(int chargedCount READ chargedCount NOTIFY costChanged)
    Q_PROPERTY(bool isPending READ isPending NOTIFY costChanged)
    Q_PROPERTY(halvern::AccountService::QuotaDisplay display READ display NOTIFY displayChanged)
    // The total in the current display, for the accessibility label.
    Q_PROPERTY(QString formattedTotal READ formattedTotal NOTIFY formattedTotalChanged)

public:
    explicit ConversationCostBadgeModel(QObject *parent = nullptr);

    QList<MessageRecord *> messages() const;
    void setMessages(const QList<MessageRecord *> &messages);

    const ConversationCost &cost() const { return m_cost; }
    bool hasCharges() const { return m_cost.hasCharges(); }
    qint64 total() const { return m_cost.total; }
    int chargedCount() const { return m_cost.chargedCount; }
    bool isPending() const { return m_cost.isPending; }
    AccountService::QuotaDisplay display() const;
    QString formattedTotal() const;

signals:
    void messagesChanged();
    void costChanged();
    void displayChanged();
    void formattedTotalChanged();

private:
    void recompute();

    QList<QPointer<MessageRecord>> m_messages;
    ConversationCost m_cost;
};

} // namespace halvern
