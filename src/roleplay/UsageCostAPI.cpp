/*
 * Asks the service what story sessions and single requests cost, and writes the settled cost into
 * message records. A lookup picks the unsettled records, groups their request ids into batches,
 * asks through the account session and stores a sum once it is complete or the record is old
 * enough. Records are held as QPointer and checked again after waits, because they can vanish
 * while a coroutine is suspended. The times of earlier lookups are shared by the calls on one
 * CostLookup, which keeps overlapping calls from asking twice.
 */
#include "roleplay/UsageCostAPI.h"

#include "account/AccountSession.h"
#include "platform/json/CheckedNumbers.h"
#include "roleplay/RoleplayAPI.h"
#include "model/account/JsonNumber.h"
#include "model/records/MessageRecord.h"
#include "platform/async/Time.h"

#include <QSet>

#include <cmath>

namespace halvern::UsageCostAPI {

namespace {

constexpr qint64 recentLookupMs = 3000;
// Past this age a reply is settled with whatever is priced, so an id that is never priced cannot
// keep it open for good.
constexpr qint64 finalAgeMs = 120000;
constexpr std::chrono::seconds passPause{2};

bool isAlive(const QPointer<MessageRecord> &message)
{
    // QPointer covers a record already destroyed; isDeleted covers one that still exists in memory
    // but is marked as deleted.
    return message && !message->isDeleted();
}

} // namespace

QCoro::Task<SessionCost> sessionCost(QString id, QString token)
{
    QString path = QStringLiteral("sessions/") + RoleplayAPI::idSegment(id) + QStringLiteral("/cost");
    // Named arguments, not temporaries in the co_await: g++ 12 destroys those twice.
    QByteArray method("GET");
    std::optional<nlohmann::json> noBody;
    const nlohmann::json answer = co_await RoleplayAPI::request(std::move(path), std::move(method), std::move(noBody), token);
    SessionCost cost;
    cost.quota = AccountService::intValue("quota", answer);
    cost.requests = AccountService::intValue("requests", answer);
    cost.pending = AccountService::intValue("pending", answer);
    const auto since = answer.find("since");
    // The figure is in seconds and may have a fraction: 1.5 becomes 1500 ms. The bound of 1e14
    // seconds gives at most 1e17 ms, which fits qint64, so the conversion cannot overflow.
    if (since != answer.end() && since->is_number()) {
        const double seconds = since->get<double>();
        // Dates beyond any calendar read as absent rather than as a wrapped number.
        if (std::isfinite(seconds) && std::abs(seconds) < 1e14)
            cost.since = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    }
    co_return cost;
}

QCoro::Task<QHash<QString, qint64>> requestCosts(QStringList ids, QString token)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    // The nested braces make one key and value pair, which nlohmann::json turns into an object,
    // not an array.
    std::optional<nlohmann::json> body = nlohmann::json{{"ids", list}};
    QString path = QStringLiteral("usage/requests");
    QByteArray method("POST");
    const nlohmann::json answer = co_await RoleplayAPI::request(std::move(path), std::move(method), std::move(body), token);
    QHash<QString, qint64> costs;
    const auto quota = answer.find("quota");
    // An answer without a "quota" object is no error. It gives an empty map, and the lookup then
    // treats the ids as not priced yet.
    if (quota == answer.end() || !quota->is_object())
        co_return costs;
    for (auto it = quota->begin(); it != quota->end(); ++it)
        if (const auto value = AccountService::checkedInteger(it.value()))
            costs.insert(QString::fromStdString(it.key()), *value);
    co_return costs;
}

CostLookup::CostLookup(AccountSession &session, Clock &clock, Sleeper &sleeper)
    : m_session(session), m_clock(clock), m_sleeper(sleeper)
{
}

CostLookup &CostLookup::shared()
{
    // Created on first use and never deleted, so it stays valid for coroutines still running while
    // static objects are destroyed at exit.
    static CostLookup *lookup = new CostLookup(AccountSession::shared(), SystemClock::shared(), RealSleeper::shared());
    return *lookup;
}

QCoro::Task<> CostLookup::fillMessageCosts(QList<QPointer<MessageRecord>> messages, int retries)
{
    // With retries at 3 this makes four passes and three pauses, about 6 s of waiting. A negative
    // value makes no pass.
    for (int attempt = 0; attempt <= retries; ++attempt) {
        QList<QPointer<MessageRecord>> candidates;
        // Chosen anew in each pass, since records may have been settled or deleted during the
        // requests or the pause.
        for (const QPointer<MessageRecord> &message : messages)
            if (isAlive(message) && !message->chargedQuota() && !message->chargeRequestIDs().isEmpty())
                candidates.append(message);
        if (candidates.isEmpty())
            co_return;
        // Also checked per pass: signing out or an expired session during a pause ends the lookup.
        const AccountStore &store = m_session.store();
        if (!store.username() || store.isSessionExpired())
            co_return;
        QList<QPointer<MessageRecord>> due;
        const qint64 now = m_clock.nowMs();
        for (const QPointer<MessageRecord> &message : candidates) {
            const auto last = m_lastLookup.constFind(message->id());
            // Only the first pass honours the 3 s window. The pause is 2 s, so later passes would
            // otherwise be held back by the time stamp this same call left in the pass before.
            if (attempt > 0 || last == m_lastLookup.constEnd() || now - *last >= recentLookupMs)
                due.append(message);
        }
        if (!due.isEmpty())
            co_await lookUpCosts(due);
        if (attempt == retries)
            co_return;
        try {
            co_await m_sleeper.sleep(passPause, CancelToken());
        } catch (...) {
            // An interrupted pause starts the next pass at once.
        }
    }
}

QCoro::Task<> CostLookup::lookUpCosts(QList<QPointer<MessageRecord>> due)
{
    // Stamped before the first wait, so a second call that starts while these requests are under
    // way finds the replies recent and leaves them out of its first pass.
    const qint64 started = m_clock.nowMs();
    for (const QPointer<MessageRecord> &message : due)
        if (message)
            m_lastLookup.insert(message->id(), started);

    QList<QList<QPointer<MessageRecord>>> batches(1);
    int count = 0;
    for (const QPointer<MessageRecord> &message : due) {
        if (!message)
            continue;
        const int n = int(message->chargeRequestIDs().size());
        // A reply is not split between batches. Replies with 150, 40 and 30 ids give one batch of
        // 190 and one of 30, since 220 would pass the limit. A reply with 250 ids gets a batch to
        // itself, and the test for an empty batch avoids leaving a blank one before it.
        if (count + n > maxIDsPerRequest && !batches.last().isEmpty()) {
            batches.append(QList<QPointer<MessageRecord>>());
            count = 0;
        }
        batches.last().append(message);
        count += n;
    }

    for (const QList<QPointer<MessageRecord>> &batch : batches) {
        QStringList ids;
        QSet<QString> seen;
        for (const QPointer<MessageRecord> &message : batch) {
            if (!message)
                continue;
            for (const QString &id : message->chargeRequestIDs())
                if (!seen.contains(id)) {
                    seen.insert(id);
                    ids.append(id);
                }
        }
        if (ids.isEmpty())
            continue;
        QHash<QString, qint64> costs;
        bool failed = false;
        for (qsizetype start = 0; start < ids.size() && !failed; start += maxIDsPerRequest) {
            const QStringList chunk = ids.mid(start, maxIDsPerRequest);
            // The closure owns its chunk and can be called again with another token. It is a plain
            // function that copies the ids into requestCosts, so the running request does not
            // depend on the closure's lifetime.
            std::function<QCoro::Task<QHash<QString, qint64>>(QString)> ask = [chunk](QString token) {
                return requestCosts(chunk, std::move(token));
            };
            try {
                const QHash<QString, qint64> answered = co_await m_session.authorizedRequest(std::move(ask));
                for (auto it = answered.cbegin(); it != answered.cend(); ++it)
                    if (!costs.contains(it.key()))
                        costs.insert(it.key(), it.value());
            } catch (...) {
                failed = true; // the batch waits for a later pass
            }
        }
        // Without this skip, a reply past the age limit would be settled for good on a sum that
        // lacks the failed chunk.
        if (failed)
            continue;
        for (const QPointer<MessageRecord> &message : batch) {
            if (!isAlive(message))
                continue;
            qint64 sum = 0;
            bool missing = false;
            for (const QString &id : message->chargeRequestIDs()) {
                // The sum stops at the 64-bit limit instead of wrapping. With one id priced at 30
                // and another unpriced, a reply aged 60 s stays open, while at 121 s it is settled
                // at 30.
                if (const auto cost = costs.constFind(id); cost != costs.constEnd())
                    sum = CheckedNumbers::saturatingAdd(sum, *cost);
                else
                    missing = true;
            }
            const qint64 age = m_clock.nowMs() - message->createdAt().toMSecsSinceEpoch();
            if (!missing || age > finalAgeMs)
                message->setChargedQuota(sum);
        }
    }
}

} // namespace halvern::UsageCostAPI
