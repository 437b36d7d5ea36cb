#include "model/account/AccountStore.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/store/Record.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

namespace halvern {

namespace {
const QString usernameKey = QStringLiteral("account.username");
const QString currentSpaceKey = QStringLiteral("data.space.current");
} // namespace

AccountStore::AccountStore(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    if (auto name = defaults.string(usernameKey); name && !name->isEmpty())
        m_username = *name;
}

AccountStore &AccountStore::shared()
{
    static AccountStore *store = new AccountStore(UserDefaults::standard());
    return *store;
}

bool AccountStore::isBuiltInProvider(const QUuid &providerID)
{
    return isBuiltInProvider(providerID, UserDefaults::standard());
}

bool AccountStore::isBuiltInProvider(const QUuid &providerID, const UserDefaults &defaults)
{
    const QString space = defaults.string(currentSpaceKey).value_or(QStringLiteral("local"));
    const auto stored = defaults.string(UserDefaults::spaceKey(QStringLiteral("account.providerID"), space));
    return stored && *stored == Record::uuidText(providerID);
}

bool AccountStore::hasConfiguredProvider(ModelContext &context)
{
    try {
        const QList<ProviderRecord *> providers = context.fetch<ProviderRecord>();
        for (const ProviderRecord *provider : providers) {
            if (provider->isEnabled() && !KeychainStore::read(provider->credentialID()).isEmpty())
                return true;
        }
    } catch (const std::exception &error) {
        qCWarning(persistenceLog) << "Could not read providers:" << error.what();
    }
    return false;
}

void AccountStore::setUsername(const std::optional<QString> &username)
{
    if (m_username == username)
        return;
    m_username = username;
    emit usernameChanged();
}

void AccountStore::setSessionExpired(bool expired)
{
    if (m_isSessionExpired == expired)
        return;
    m_isSessionExpired = expired;
    emit isSessionExpiredChanged();
}

void AccountStore::setKeyConnected(bool connected)
{
    if (m_isKeyConnected == connected)
        return;
    m_isKeyConnected = connected;
    emit isKeyConnectedChanged();
}

void AccountStore::setDeletionCancelledNotice(bool notice)
{
    if (m_deletionCancelledNotice == notice)
        return;
    m_deletionCancelledNotice = notice;
    emit deletionCancelledNoticeChanged();
}

void AccountStore::setQuotaDisplay(const AccountService::QuotaDisplay &display)
{
    if (m_quotaDisplay == display)
        return;
    m_quotaDisplay = display;
    emit quotaDisplayChanged();
}

QCoro::Task<> AccountStore::silentSync()
{
    if (!m_username)
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastSilentSync && m_lastSilentSync->secsTo(now) < silentSyncInterval)
        co_return;
    m_lastSilentSync = now;
    if (!m_profileSync)
        co_return;
    try {
        ProfileSync sync = m_profileSync;
        co_await sync();
    } catch (const std::exception &error) {
        qCWarning(networkLog).noquote() << "Account silent sync failed:" << error.what();
    }
}

void AccountStore::ensureNoActiveGeneration() const
{
    for (const ActivityCheck &check : m_activityChecks)
        if (check && check())
            throw AccountError(AccountError::Kind::generating);
}

void AccountStore::addActivityCheck(ActivityCheck check)
{
    m_activityChecks.append(std::move(check));
}

void AccountStore::clearSession()
{
    ++m_signInEpoch;
    if (m_clearSecrets)
        m_clearSecrets();
    m_defaults.remove(usernameKey);
    m_lastSilentSync.reset();
    setUsername(std::nullopt);
    setSessionExpired(false);
    if (m_spaceSwitch)
        m_spaceSwitch(QStringLiteral("local"));
}

} // namespace halvern
