/*
 * Keeps the account's state in memory on top of the keychain, which holds the token and refresh
 * cookie, and the user defaults, which hold the name, the current space and each space's provider
 * id. Construction restores what an earlier run left, and clearSession() undoes the sign-in.
 * Space-dependent reads build their key from the current space at call time, so a switch must come
 * before them. Syncing, switching spaces and dropping the live cookie go through hooks that may be
 * unset.
 */
#include "model/account/AccountStore.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/Record.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>

namespace halvern {

namespace {
const QString currentSpaceKey = QStringLiteral("data.space.current");
} // namespace

const QString AccountStore::accessTokenKey = QStringLiteral("account.accessToken");
const QString AccountStore::refreshCookieKey = QStringLiteral("account.refreshCookie");
const QString AccountStore::usernameKey = QStringLiteral("account.username");

AccountStore::AccountStore(UserDefaults &defaults, QObject *parent)
    : AccountStore(defaults, SystemClock::shared(), parent)
{
}

AccountStore::AccountStore(UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock)
{
    restoreLaunchState();
}

// Fills the members directly, without change signals: it runs inside the constructor, before
// anything can connect to this object.
void AccountStore::restoreLaunchState()
{
    if (!KeychainStore::read(accessTokenKey).isEmpty()) {
        m_username = m_defaults.string(usernameKey);
        if (const auto path = avatarFilePath()) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly))
                m_avatarData = file.readAll();
        }
        return;
    }
    // Reached only without a token: a provider id stored for the current space then means a key is
    // connected without a sign-in.
    m_isKeyConnected = m_defaults.string(providerIDKey(currentSpace())).has_value();
}

QString AccountStore::currentSpace() const
{
    return m_defaults.string(currentSpaceKey).value_or(QStringLiteral("local"));
}

QString AccountStore::providerIDKey(const QString &spaceID)
{
    return UserDefaults::spaceKey(QStringLiteral("account.providerID"), spaceID);
}

std::optional<QString> AccountStore::avatarFilePath() const
{
    const QString folder = DataSpaceStore::directory(currentSpace());
    if (!QDir(folder).exists())
        return std::nullopt;
    return folder + QStringLiteral("/account-avatar");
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
    const auto stored = defaults.string(providerIDKey(space));
    // Compares text, not parsed ids, so the stored id must have the exact form Record::uuidText()
    // gives; other casing does not match.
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

ProviderRecord *AccountStore::builtInProvider(ModelContext &context) const
{
    const auto stored = m_defaults.string(providerIDKey(currentSpace()));
    if (!stored)
        return nullptr;
    const QUuid id = QUuid::fromString(*stored);
    // Text that is no UUID parses to the null id, which is treated like an absent key instead of
    // being looked up.
    if (id.isNull())
        return nullptr;
    try {
        return context.find<ProviderRecord>(id);
    } catch (const std::exception &error) {
        qCWarning(persistenceLog) << "Could not read the built-in provider:" << error.what();
        return nullptr;
    }
}

void AccountStore::setUsername(const std::optional<QString> &username)
{
    // As in the setters below, an equal value sends no signal, and the member is assigned first so
    // a directly connected slot reads the new value.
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

void AccountStore::setAvatarData(const std::optional<QByteArray> &data)
{
    if (m_avatarData == data)
        return;
    m_avatarData = data;
    emit avatarDataChanged();
}

void AccountStore::setUsage(const std::optional<AccountService::Usage> &usage)
{
    if (m_usage == usage)
        return;
    m_usage = usage;
    emit usageChanged();
}

void AccountStore::setLastSilentSync(const std::optional<QDateTime> &when)
{
    if (m_lastSilentSync == when)
        return;
    m_lastSilentSync = when;
    emit lastSilentSyncChanged();
}

QCoro::Task<> AccountStore::silentSync()
{
    if (!m_username)
        co_return;
    const QDateTime now = m_clock.now();
    // With the last sync at 12:00:00, a call at 12:09:59 is 599000 ms later, below 600 * 1000, and
    // returns; one at 12:10:00 goes on.
    if (m_lastSilentSync && m_lastSilentSync->msecsTo(now) < qint64(silentSyncInterval) * 1000)
        co_return;
    // Stamped before the request, so a call made while it is still running, or soon after a
    // failure, returns above instead of starting another.
    setLastSilentSync(now);
    if (!m_profileSync)
        co_return;
    try {
        // The local copy keeps the callable and its captures alive while the coroutine is
        // suspended, even if setProfileSync() replaces the hook meanwhile.
        ProfileSync sync = m_profileSync;
        co_await sync();
    } catch (...) {
        qCCritical(networkLog).noquote() << "Account silent sync failed:" << describeError(std::current_exception());
    }
}

void AccountStore::ensureNoActiveGeneration() const
{
    // The first check that reports activity throws; an empty function is skipped, since calling it
    // would throw std::bad_function_call.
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
    // Raised before anything is removed, so work still waiting on a request finds a different
    // epoch and generation when it compares them.
    ++m_sessionEpoch;
    raiseSessionGeneration();
    removeAccessToken();
    m_defaults.remove(usernameKey);
    forgetRefreshCookie();
    // Without this reset, a new sign-in within ten minutes of the last sync would get no silent
    // sync.
    setLastSilentSync(std::nullopt);
    setUsername(std::nullopt);
    setAvatarData(std::nullopt);
    setUsage(std::nullopt);
    setSessionExpired(false);
    switchSpace(QStringLiteral("local"));
    // Read after the switch, because currentSpace() picks the key: the flag must describe the
    // space now in use, not the one left behind.
    setKeyConnected(m_defaults.string(providerIDKey(currentSpace())).has_value());
}

void AccountStore::switchSpace(const QString &spaceID)
{
    if (m_spaceSwitch)
        m_spaceSwitch(spaceID);
    else
        m_defaults.setString(currentSpaceKey, spaceID);
}

// A token left behind would sign the next launch back in, so a delete that did not take is
// tried once more; what stays after that is logged by name only.
void AccountStore::removeAccessToken()
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        KeychainStore::remove(accessTokenKey);
        const std::optional<QString> left = KeychainStore::readChecked(accessTokenKey);
        // Only a present but empty answer proves the token is gone; no answer counts as a failed
        // attempt, like a token that is still there.
        if (left && left->isEmpty())
            return;
        qCWarning(persistenceLog).noquote()
            << QStringLiteral("Could not delete the saved access token (attempt %1 of 2)").arg(attempt);
    }
}

void AccountStore::forgetRefreshCookie()
{
    KeychainStore::remove(refreshCookieKey);
    if (m_dropLiveCookie)
        m_dropLiveCookie();
}

} // namespace halvern
