#pragma once

#include "model/account/AccountError.h"
#include "model/account/QuotaDisplay.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace halvern {

class ModelContext;
class UserDefaults;

// The service account as the rest of the application sees it: who is signed in, whether that
// sign-in expired, whether a service key is connected. Sign-in itself and the service calls join
// with the account screens; until then this holds the state, the local sign-out and the checks
// the windows make. Main thread only.
class AccountStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ usernameText NOTIFY usernameChanged)
    Q_PROPERTY(bool isSessionExpired READ isSessionExpired NOTIFY isSessionExpiredChanged)
    Q_PROPERTY(bool isKeyConnected READ isKeyConnected NOTIFY isKeyConnectedChanged)
    Q_PROPERTY(bool deletionCancelledNotice READ deletionCancelledNotice NOTIFY deletionCancelledNoticeChanged)
    Q_PROPERTY(halvern::AccountService::QuotaDisplay quotaDisplay READ quotaDisplay NOTIFY quotaDisplayChanged)

public:
    static constexpr int silentSyncInterval = 600; // seconds

    explicit AccountStore(UserDefaults &defaults, QObject *parent = nullptr);
    // The one account store of the process, made on first use.
    static AccountStore &shared();

    // Whether "account.providerID@<current space>" holds the upper-case text of `providerID`.
    // The space comes from "data.space.current" ("local" when absent). Only reads.
    static bool isBuiltInProvider(const QUuid &providerID);
    static bool isBuiltInProvider(const QUuid &providerID, const UserDefaults &defaults);
    // Whether any enabled provider of the space has a non-empty key in the keychain; false
    // also when the providers cannot be read.
    static bool hasConfiguredProvider(ModelContext &context);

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

    // Syncs the profile when signed in and the last silent sync is absent or at least ten
    // minutes old; otherwise returns at once. Never throws: failures are logged.
    QCoro::Task<> silentSync();
    std::optional<QDateTime> lastSilentSync() const { return m_lastSilentSync; }

    // Throws AccountError::generating while anything is generating: a media job of the current
    // space or whatever the registered activity checks report (chat replies, story turns).
    void ensureNoActiveGeneration() const;
    using ActivityCheck = std::function<bool()>;
    void addActivityCheck(ActivityCheck check);

    // The local sign-out: forgets the session and switches to the "local" data space.
    void clearSession();

    // Hooks the account screens and the service client fill in.
    using ProfileSync = std::function<QCoro::Task<>()>;
    void setProfileSync(ProfileSync sync) { m_profileSync = std::move(sync); }
    using SpaceSwitch = std::function<void(const QString &spaceID)>;
    void setSpaceSwitch(SpaceSwitch switcher) { m_spaceSwitch = std::move(switcher); }
    using SessionSecretsClear = std::function<void()>;
    void setSessionSecretsClear(SessionSecretsClear clear) { m_clearSecrets = std::move(clear); }

    int signInEpoch() const { return m_signInEpoch; }

signals:
    void usernameChanged();
    void isSessionExpiredChanged();
    void isKeyConnectedChanged();
    void deletionCancelledNoticeChanged();
    void quotaDisplayChanged();

private:
    UserDefaults &m_defaults;
    std::optional<QString> m_username;
    bool m_isSessionExpired = false;
    bool m_isKeyConnected = false;
    bool m_deletionCancelledNotice = false;
    AccountService::QuotaDisplay m_quotaDisplay;
    std::optional<QDateTime> m_lastSilentSync;
    int m_signInEpoch = 0;
    QList<ActivityCheck> m_activityChecks;
    ProfileSync m_profileSync;
    SpaceSwitch m_spaceSwitch;
    SessionSecretsClear m_clearSecrets;
};

} // namespace halvern
