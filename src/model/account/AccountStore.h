#pragma once

#include "model/account/AccountError.h"
#include "model/account/AccountUsage.h"
#include "model/account/QuotaDisplay.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace halvern {

class Clock;
class ModelContext;
class ProviderRecord;
class UserDefaults;

// The service account as the rest of the application sees it: who is signed in, whether that
// sign-in expired, whether a service key is connected, the picture and figures of the account.
// It holds the state, the stored items, the local sign-out and the checks the windows make; the
// operations that talk to the service live with the service client (AccountSession), which
// fills the hooks below. Main thread only.
class AccountStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ usernameText NOTIFY usernameChanged)
    Q_PROPERTY(bool isSessionExpired READ isSessionExpired NOTIFY isSessionExpiredChanged)
    Q_PROPERTY(bool isKeyConnected READ isKeyConnected NOTIFY isKeyConnectedChanged)
    Q_PROPERTY(bool deletionCancelledNotice READ deletionCancelledNotice NOTIFY deletionCancelledNoticeChanged)
    Q_PROPERTY(halvern::AccountService::QuotaDisplay quotaDisplay READ quotaDisplay NOTIFY quotaDisplayChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY avatarDataChanged)

public:
    static constexpr int silentSyncInterval = 600; // seconds
    static const QString accessTokenKey;   // keychain item of the access token
    static const QString refreshCookieKey; // keychain item of the refresh cookie's value
    static const QString usernameKey;      // user default of the signed-in name

    // Restores the session of the previous run: with a stored access token the user name and
    // the picture, without one the key-only flag. `clock` times the silent sync.
    explicit AccountStore(UserDefaults &defaults, QObject *parent = nullptr);
    AccountStore(UserDefaults &defaults, Clock &clock, QObject *parent = nullptr);
    // The one account store of the process, made on first use.
    static AccountStore &shared();

    // Whether "account.providerID@<current space>" holds the upper-case text of `providerID`.
    // The space comes from "data.space.current" ("local" when absent). Only reads.
    static bool isBuiltInProvider(const QUuid &providerID);
    static bool isBuiltInProvider(const QUuid &providerID, const UserDefaults &defaults);
    // Whether any enabled provider of the space has a non-empty key in the keychain; false
    // also when the providers cannot be read.
    static bool hasConfiguredProvider(ModelContext &context);

    // The current data space ("data.space.current", "local" when absent) and the provider-id
    // key of a space ("account.providerID@<space>").
    QString currentSpace() const;
    static QString providerIDKey(const QString &spaceID);
    // "account-avatar" in the current space's folder; nothing when the folder cannot be made.
    std::optional<QString> avatarFilePath() const;
    UserDefaults &defaults() const { return m_defaults; }
    // The built-in provider of the current space in `context`: the record whose id the space's
    // provider-id key names. None when the key is absent or no UUID, or the fetch fails.
    ProviderRecord *builtInProvider(ModelContext &context) const;

    std::optional<QString> username() const { return m_username; }
    QString usernameText() const { return m_username.value_or(QString()); }
    bool isSessionExpired() const { return m_isSessionExpired; }
    // A user name is present and its session has not expired.
    bool isSignedIn() const { return m_username.has_value() && !m_isSessionExpired; }
    bool isKeyConnected() const { return m_isKeyConnected; }
    bool deletionCancelledNotice() const { return m_deletionCancelledNotice; }

    void setUsername(const std::optional<QString> &username);
    void setSessionExpired(bool expired);
    void setKeyConnected(bool connected);
    void setDeletionCancelledNotice(bool notice);

    // How quota amounts are shown; the standard display until the service says otherwise.
    AccountService::QuotaDisplay quotaDisplay() const { return m_quotaDisplay; }
    // Notifies only when the display differs from the current one.
    void setQuotaDisplay(const AccountService::QuotaDisplay &display);

    bool hasAvatar() const { return m_avatarData.has_value(); }
    std::optional<QByteArray> avatarData() const { return m_avatarData; }
    void setAvatarData(const std::optional<QByteArray> &data);
    std::optional<AccountService::Usage> usage() const { return m_usage; }
    void setUsage(const std::optional<AccountService::Usage> &usage);

    // Syncs the profile when signed in and the last silent sync is absent or at least ten
    // minutes old; otherwise returns at once. Never throws: failures are logged.
    QCoro::Task<> silentSync();
    std::optional<QDateTime> lastSilentSync() const { return m_lastSilentSync; }
    void setLastSilentSync(const std::optional<QDateTime> &when);

    // Throws AccountError::generating while anything is generating: a media job of the current
    // space or whatever the registered activity checks report (chat replies, story turns).
    void ensureNoActiveGeneration() const;
    using ActivityCheck = std::function<bool()>;
    void addActivityCheck(ActivityCheck check);

    // The local sign-out: forgets token, name and refresh cookie, empties the account's
    // figures and switches to the "local" data space. A token the keychain would not delete
    // is logged (never its value) and deleted once more.
    void clearSession();
    // Deletes the saved refresh cookie and, through the hook, the live one.
    void forgetRefreshCookie();

    // Hooks the service client and the application fill in.
    using ProfileSync = std::function<QCoro::Task<>()>;
    void setProfileSync(ProfileSync sync) { m_profileSync = std::move(sync); }
    using SpaceSwitch = std::function<void(const QString &spaceID)>;
    void setSpaceSwitch(SpaceSwitch switcher) { m_spaceSwitch = std::move(switcher); }
    void switchSpace(const QString &spaceID);
    using LiveCookieDrop = std::function<void()>;
    void setLiveCookieDrop(LiveCookieDrop drop) { m_dropLiveCookie = std::move(drop); }

    // Raised by one at every clearSession(); work spanning a request compares it before it
    // writes session state or marks the session expired.
    int sessionEpoch() const { return m_sessionEpoch; }
    int signInEpoch() const { return m_sessionEpoch; }
    // Moves whenever the stored session is replaced: at clearSession() and when a new sign-in
    // writes its token. A token refresh that returns after a move keeps nothing it brought.
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    void raiseSessionGeneration()
    {
        ++m_sessionGeneration;
        emit sessionGenerationChanged();
    }

signals:
    // The stored session was replaced: signed out, or signed in again (the same name too).
    void sessionGenerationChanged();
    void usernameChanged();
    void isSessionExpiredChanged();
    void isKeyConnectedChanged();
    void deletionCancelledNoticeChanged();
    void quotaDisplayChanged();
    void avatarDataChanged();
    void usageChanged();
    void lastSilentSyncChanged();

private:
    UserDefaults &m_defaults;
    std::optional<QString> m_username;
    bool m_isSessionExpired = false;
    bool m_isKeyConnected = false;
    bool m_deletionCancelledNotice = false;
    AccountService::QuotaDisplay m_quotaDisplay;
    void restoreLaunchState();
    void removeAccessToken();

    Clock &m_clock;
    std::optional<QByteArray> m_avatarData;
    std::optional<AccountService::Usage> m_usage;
    std::optional<QDateTime> m_lastSilentSync;
    int m_sessionEpoch = 0;
    quint64 m_sessionGeneration = 0;
    QList<ActivityCheck> m_activityChecks;
    ProfileSync m_profileSync;
    SpaceSwitch m_spaceSwitch;
    LiveCookieDrop m_dropLiveCookie;
};

} // namespace halvern
