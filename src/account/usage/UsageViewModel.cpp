/*
 * Supplies the usage view with the account's quota figures and the token totals of the stored
 * messages. Neither is cached here: the figures are read from the session's store on each call,
 * and the token rows are fetched and summed anew. Changes in the store, saves in the model context
 * and a new language are passed on as signals, which tell the view to read again. A refresh runs
 * detached and does not hand its figures over directly; they are read from the store like the
 * rest.
 */
#include "account/usage/UsageViewModel.h"

#include "account/AccountSession.h"
#include "account/gate/GateText.h"
#include "account/ServiceRequest.h"
#include "account/usage/TokenPeriods.h"
#include "model/account/FixedNumberText.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/i18n/Localization.h"

#include <QLocale>

namespace halvern {

UsageViewModel::UsageViewModel(QObject *parent)
    : UsageViewModel(AccountSession::shared(), AccountSession::shared().currentContext(),
                     [] { return QDateTime::currentDateTime(); }, QTimeZone::systemTimeZone(), parent)
{
}

// The context may be null, in which case the token rows show zero sums. Clock and zone are passed
// in, so the period limits can be set from outside.
UsageViewModel::UsageViewModel(AccountSession &session, std::shared_ptr<ModelContext> context, Now now,
                               QTimeZone zone, QObject *parent)
    : QObject(parent), m_session(session), m_context(std::move(context)), m_now(std::move(now)), m_zone(std::move(zone))
{
    AccountStore &store = session.store();
    // The signals are forwarded straight to accountChanged; the loop works because all four
    // pointers have the same type.
    for (auto signal : {&AccountStore::usernameChanged, &AccountStore::isSessionExpiredChanged,
                        &AccountStore::usageChanged, &AccountStore::quotaDisplayChanged})
        connect(&store, signal, this, &UsageViewModel::accountChanged);
    if (m_context)
        connect(m_context.get(), &ModelContext::didSave, this, &UsageViewModel::tokenRowsChanged);
    // The rows hold finished localized text, so a new language makes them stale even when no count
    // has changed.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &UsageViewModel::tokenRowsChanged);
}

UsageViewModel::~UsageViewModel() = default;

bool UsageViewModel::signedIn() const
{
    return m_session.store().isSignedIn();
}

bool UsageViewModel::hasUsage() const
{
    return m_session.store().usage().has_value();
}

// Gives 0 both for an empty balance and for usage not yet known; hasUsage tells the two apart.
double UsageViewModel::balance() const
{
    const auto usage = m_session.store().usage();
    return usage ? double(usage->quota) : 0;
}

double UsageViewModel::usedQuota() const
{
    const auto usage = m_session.store().usage();
    return usage ? double(usage->usedQuota) : 0;
}

QString UsageViewModel::requestCountText() const
{
    const auto usage = m_session.store().usage();
    return AccountService::formatFixed(usage ? double(usage->requestCount) : 0, 0, QLocale::system());
}

AccountService::QuotaDisplay UsageViewModel::quotaDisplay() const
{
    return m_session.store().quotaDisplay();
}

QVariantList UsageViewModel::tokenRows() const
{
    std::vector<TokenPeriods::Measured> measured;
    if (m_context) {
        FetchDescriptor onlyMeasured;
        // Compares with a null value to leave out messages without an input count. The summing
        // skips those too, so the filter spares the fetch but does not alter the totals.
        onlyMeasured.whereOp(MessageRecord::InputTokens, FetchDescriptor::Op::NotEqual, QVariant());
        for (const MessageRecord *message : m_context->fetch<MessageRecord>(onlyMeasured))
            measured.push_back({message->createdAt(), message->inputTokens(), message->outputTokens()});
    }
    // The clock is read on each call, so the first read after midnight already uses the new day.
    const TokenPeriods::Periods periods = TokenPeriods::sum(measured, m_now(), m_zone);
    const QLocale system = QLocale::system();
    QVariantList rows;
    // The key serves both as the row's identifier and as the lookup key of its title. Sums of 1500
    // in and 900 out put "1.5K" and "900" into the format in an English locale.
    const auto row = [&](const QString &key, const TokenPeriods::Sums &sums) {
        const QString value = localizedFormat(QStringLiteral("usage.tokens.format"),
                                              {TokenPeriods::compact(sums.input, system),
                                               TokenPeriods::compact(sums.output, system)});
        rows.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("title"), localized(key)},
                                {QStringLiteral("value"), value}});
    };
    row(QStringLiteral("usage.today"), periods.today);
    row(QStringLiteral("usage.week"), periods.week);
    row(QStringLiteral("usage.all"), periods.all);
    return rows;
}

// The address is formed on the first call and the same value is returned from then on.
QUrl UsageViewModel::topUpURL()
{
    static const QUrl url = AccountService::routeURL(QStringLiteral("console/topup"));
    return url;
}

void UsageViewModel::refresh()
{
    // A count rather than a flag, because refreshes can overlap: two running ones make it 2, and
    // the first to finish leaves 1, so the state does not end early.
    ++m_refreshing;
    emit isRefreshingChanged();
    // The view model may be gone when the answer arrives, so it is reached only through the
    // guarded pointer. The session is held by a plain pointer and has to outlive the task.
    QPointer<UsageViewModel> self(this);
    AccountSession *session = &m_session;
    launchDetached(
        [self, session](CancelToken) -> QCoro::Task<> {
            co_await session->refreshUsage();
            if (self) {
                --self->m_refreshing;
                emit self->isRefreshingChanged();
            }
        },
        QStringLiteral("usage.refresh"));
}

void UsageViewModel::openTopUp() const
{
    UrlOpener::open(topUpURL());
}

QStringList UsageViewModel::detailLines(const QString &key) const
{
    return GateText::localizedLines(key);
}

} // namespace halvern
