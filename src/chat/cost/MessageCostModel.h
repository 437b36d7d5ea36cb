#pragma once

#include "model/account/QuotaDisplay.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MessageRecord;

// What the cost label under one reply shows: the amount the service charged it, once known and
// at least 1, in the account's quota display.
class MessageCostModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool showsLabel READ showsLabel NOTIFY costChanged)
    Q_PROPERTY(qint64 quota READ quota NOTIFY costChanged)
    Q_PROPERTY(halvern::AccountService::QuotaDisplay display READ display NOTIFY displayChanged)
    Q_PROPERTY(QString formattedAmount READ formattedAmount NOTIFY formattedAmountChanged)

public:
    explicit MessageCostModel(QObject *parent = nullptr);

    QObject *message() const;
    void setMessage(QObject *message);

    bool showsLabel() const { return m_quota >= 1; }
    qint64 quota() const { return m_quota; }
    AccountService::QuotaDisplay display() const;
    QString formattedAmount() const;

signals:
    void messageChanged();
    void costChanged();
    void displayChanged();
    void formattedAmountChanged();

private:
    void readCharge();

    QPointer<MessageRecord> m_message;
    qint64 m_quota = 0; // 0 while the amount is unknown
};

} // namespace halvern
