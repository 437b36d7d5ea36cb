#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace halvern {

class AccountSession;
class Clock;
class MessageRecord;
class Sleeper;

namespace UsageCostAPI {

// The running cost of a story session.
struct SessionCost {
    qint64 quota = 0;
    qint64 requests = 0;
    qint64 pending = 0; // counted but not priced yet
    std::optional<QDateTime> since;

    friend bool operator==(const SessionCost &, const SessionCost &) = default;
};

// GET "workspace/api/sessions/<id>/cost". Missing or non-number figures read as 0, a missing
// "since" as absent. Throws the workspace request's errors.
QCoro::Task<SessionCost> sessionCost(QString id, QString token);

// POST "workspace/api/usage/requests" with {"ids": [...]} (1 to 200 ids): the cost of every id
// the service priced. Members that are no number, or none that fits 64 bits, are skipped.
QCoro::Task<QHash<QString, qint64>> requestCosts(QStringList ids, QString token);

// The largest number of ids one cost request carries.
inline constexpr int maxIDsPerRequest = 200;

// Settles the cost of replies from their request ids, through the account's authorized
// requests. Main thread.
class CostLookup {
public:
    CostLookup(AccountSession &session, Clock &clock, Sleeper &sleeper);
    static CostLookup &shared();

    // Up to `retries` + 1 passes, 2 s apart, while replies are unsettled. The first pass skips
    // replies another lookup began less than 3 s ago. Changes the records in memory only;
    // never throws.
    QCoro::Task<> fillMessageCosts(QList<QPointer<MessageRecord>> messages, int retries);
    // One pass over due replies: whole replies in batches of up to 200 ids, each batch's ids
    // asked in chunks of 200. A failed chunk leaves the whole batch for later. A reply is
    // settled when all its ids are priced or it is more than 120 s old.
    QCoro::Task<> lookUpCosts(QList<QPointer<MessageRecord>> due);

private:
    AccountSession &m_session;
    Clock &m_clock;
    Sleeper &m_sleeper;
    QHash<QUuid, qint64> m_lastLookup; // message id → when it last entered a lookup (ms)
};

} // namespace UsageCostAPI
} // namespace halvern
