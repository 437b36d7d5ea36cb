/*
 * Decides whether the root view shows the welcome gate or the main window, and keeps the alerts
 * beside it. start() launches one detached coroutine that seeds and migrates the data space,
 * settles the gate, awaits the silent account sync and then raises a pending store-reset notice.
 * Account signals later feed the same decision through shouldShowWelcome(), which weighs session
 * expiry, the stored skip flag, sign-in state and configured providers. The skip flag lives in the
 * user defaults, so it outlasts this object.
 */
#include "app/root/RootViewModel.h"

#include "model/account/AccountStore.h"
#include "model/media/MediaLocationMigration.h"
#include "model/seed/DefaultData.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"

#include <QPointer>

namespace halvern {

namespace {
const QString welcomeSkippedKey = QStringLiteral("welcome.skipped");
const QString storeResetKey = QStringLiteral("store.reset.pending");
} // namespace

RootViewModel::LaunchSteps RootViewModel::LaunchSteps::production()
{
    return LaunchSteps{[](ModelContext &context) { halvern::seedDefaultData(context); },
                       [](ModelContext &context) { halvern::migrateMediaLocations(context); }};
}

// The last initializer reads m_account through isSignedInOrKeyConnected(), so m_account has to
// stay declared before m_lastSignedInOrKeyConnected.
RootViewModel::RootViewModel(AccountStore &account, std::shared_ptr<ModelContext> context, LaunchSteps steps,
                             QObject *parent)
    : QObject(parent), m_account(account), m_context(std::move(context)), m_steps(std::move(steps)),
      m_lastSignedInOrKeyConnected(isSignedInOrKeyConnected())
{
    connect(&m_account, &AccountStore::isSessionExpiredChanged, this, &RootViewModel::onSessionExpiredChanged);
    // Both signals share one slot that recomputes the combined state: signing in while a key is
    // connected goes from true to true and changes nothing.
    connect(&m_account, &AccountStore::usernameChanged, this, &RootViewModel::onSignedInOrKeyConnectedChanged);
    connect(&m_account, &AccountStore::isKeyConnectedChanged, this, &RootViewModel::onSignedInOrKeyConnectedChanged);
    connect(&m_account, &AccountStore::deletionCancelledNoticeChanged, this, &RootViewModel::accountChanged);
}

RootViewModel::~RootViewModel()
{
    m_launch.cancel();
}

bool RootViewModel::isSessionExpired() const
{
    return m_account.isSessionExpired();
}

bool RootViewModel::deletionCancelledNotice() const
{
    return m_account.deletionCancelledNotice();
}

bool RootViewModel::isSignedInOrKeyConnected() const
{
    return m_account.username().has_value() || m_account.isKeyConnected();
}

bool RootViewModel::shouldShowWelcome() const
{
    // Expiry is tested before the skip flag, so an expired session brings the gate up even for a
    // user who skipped it earlier.
    if (m_account.isSessionExpired())
        return true;
    if (UserDefaults::standard().boolOr(welcomeSkippedKey, false))
        return false;
    if (isSignedInOrKeyConnected())
        return false;
    return !AccountStore::hasConfiguredProvider(*m_context);
}

QCoro::Task<> RootViewModel::runLaunchPasses()
{
    // Taken before the first suspension, because after the co_await `this` can no longer be used
    // to find out whether the object still exists.
    QPointer<RootViewModel> self(this);
    if (m_steps.seedDefaultData)
        m_steps.seedDefaultData(*m_context);
    if (m_steps.migrateMediaLocations)
        m_steps.migrateMediaLocations(*m_context);
    // With no gate to show, both values equal their initial false and no signal goes out.
    setShowingWelcome(shouldShowWelcome(), false);

    co_await m_account.silentSync();
    // The window may have closed, or the space switched, while the sync ran.
    if (!self)
        co_return;

    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolOr(storeResetKey, false)) {
        // Removed before the alert shows, so the notice never comes back at the next launch.
        defaults.remove(storeResetKey);
        m_showingStoreResetNotice = true;
        emit showingStoreResetNoticeChanged();
    }
}

void RootViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    QPointer<RootViewModel> self(this);
    m_launch = launchDetached(
        [self](CancelToken) -> QCoro::Task<> {
            // Covers the model being destroyed before the task body gets to run.
            if (self)
                co_await self->runLaunchPasses();
        },
        QStringLiteral("launch passes"));
}

void RootViewModel::dismissWelcome()
{
    // Skipping with an expired session also gives that session up. If ensureNoActiveGeneration()
    // throws a LocalizedError, its text goes to the alert, the gate stays up and the skip flag is
    // not written.
    if (m_account.isSessionExpired()) {
        try {
            m_account.ensureNoActiveGeneration();
        } catch (const LocalizedError &error) {
            setSwitchError(error.localizedDescription());
            return;
        }
        m_account.clearSession();
    }
    // Written after clearSession(): if clearing changes the signed-in state,
    // onSignedInOrKeyConnectedChanged() sets this same flag to false, which would undo an earlier
    // write.
    UserDefaults::standard().setBool(welcomeSkippedKey, true);
    setShowingWelcome(false, true);
}

void RootViewModel::closeStoreResetNotice()
{
    if (!m_showingStoreResetNotice)
        return;
    m_showingStoreResetNotice = false;
    emit showingStoreResetNoticeChanged();
}

void RootViewModel::closeSwitchError()
{
    setSwitchError(QString());
}

void RootViewModel::closeDeletionCancelledNotice()
{
    m_account.setDeletionCancelledNotice(false);
}

void RootViewModel::setShowingWelcome(bool value, bool animated)
{
    // The animation flag counts as a change too, since both properties share one signal: (true,
    // false) followed by (true, true) emits again.
    if (m_showingWelcome == value && m_animateWelcome == animated)
        return;
    m_showingWelcome = value;
    m_animateWelcome = animated;
    emit showingWelcomeChanged();
}

void RootViewModel::setSwitchError(const QString &text)
{
    if (m_switchError == text)
        return;
    m_switchError = text;
    emit switchErrorChanged();
}

void RootViewModel::onSessionExpiredChanged()
{
    // The account signals real changes only; an expired sign-in always shows the gate.
    emit accountChanged();
    setShowingWelcome(shouldShowWelcome(), true);
}

void RootViewModel::onSignedInOrKeyConnectedChanged()
{
    const bool now = isSignedInOrKeyConnected();
    if (now == m_lastSignedInOrKeyConnected)
        return;
    m_lastSignedInOrKeyConnected = now;
    if (now) {
        setShowingWelcome(false, true);
    } else {
        // Losing the last of sign-in and key forgets an earlier skip, and it has to happen before
        // the next line reads the flag. The gate then returns unless a provider is configured.
        UserDefaults::standard().setBool(welcomeSkippedKey, false);
        setShowingWelcome(shouldShowWelcome(), true);
    }
}

} // namespace halvern
