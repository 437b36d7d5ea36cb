/*
 * Backs the account menu by passing on values from the account store and the user defaults,
 * keeping just the sign-out error itself. Store signals are folded into accountChanged, so the
 * properties bound to it are read again together. A language choice is written to the defaults,
 * and their change signal then notifies the view. Sign-out runs as a detached coroutine whose
 * failure ends up in switchError until it is dismissed.
 */
#include "app/window/AccountMenuModel.h"

#include "account/AccountSession.h"
#include "model/account/AccountService.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/account/AccountStore.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/AppLanguage.h"

#include <QPointer>
#include <QVariantMap>

namespace halvern {

namespace {

const QString appLanguageKey = QStringLiteral("app_language");

} // namespace

// The context is looked up when sign-out runs, not when the menu is built, so it belongs to the
// data space in use at that moment. The coroutine's local shared_ptr keeps it alive across the
// await.
AccountMenuModel::AccountMenuModel(QObject *parent)
    : AccountMenuModel(AccountStore::shared(), UserDefaults::standard(), parent, []() -> QCoro::Task<> {
        const std::shared_ptr<ModelContext> context = DataSpaceStore::shared().container()->mainContext();
        co_await AccountSession::shared().signOut(*context);
    })
{
}

AccountMenuModel::AccountMenuModel(AccountStore &account, UserDefaults &defaults, QObject *parent, SignOut signOut)
    : QObject(parent)
    , m_account(account)
    , m_signOut(std::move(signOut))
    , m_defaults(defaults)
{
    connect(&m_account, &AccountStore::usernameChanged, this, &AccountMenuModel::accountChanged);
    connect(&m_account, &AccountStore::isSessionExpiredChanged, this, &AccountMenuModel::accountChanged);
    connect(&m_account, &AccountStore::avatarDataChanged, this, &AccountMenuModel::accountChanged);
    // The defaults report changes by key, so other keys are filtered out. setAppLanguage() relies
    // on this path and emits nothing itself.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == appLanguageKey)
            emit appLanguageChanged();
    });
}

bool AccountMenuModel::signedIn() const
{
    return m_account.isSignedIn();
}

QString AccountMenuModel::username() const
{
    return m_account.usernameText();
}

QString AccountMenuModel::identityLine() const
{
    // Empty once the session has expired, even if a user name is still stored; username() returns
    // the text without that check.
    return signedIn() ? m_account.usernameText() : QString();
}

QVariantList AccountMenuModel::languages() const
{
    QVariantList list;
    for (const AppLanguage &language : AppLanguage::allCases()) {
        list.append(QVariantMap{{QStringLiteral("raw"), language.rawValue()},
                                {QStringLiteral("nativeName"), language.nativeName().value_or(QString())}});
    }
    return list;
}

QString AccountMenuModel::appLanguage() const
{
    return m_defaults.stringOr(appLanguageKey, QStringLiteral("system"));
}

void AccountMenuModel::setAppLanguage(const QString &raw)
{
    // A raw value that names no language is ignored, and choosing the current one writes nothing.
    if (!AppLanguage::fromRawValue(raw) || raw == appLanguage())
        return;
    m_defaults.setString(appLanguageKey, raw);
}

void AccountMenuModel::openWeb()
{
    UrlOpener::open(AccountService::serviceBaseURL());
}

void AccountMenuModel::openAPIKeyPage()
{
    UrlOpener::open(AccountService::apiKeyPageURL());
}

void AccountMenuModel::performSignOut()
{
    launchDetached([this](CancelToken) { return runSignOut(); }, QStringLiteral("account sign-out"));
}

QCoro::Task<> AccountMenuModel::runSignOut()
{
    // The menu can be destroyed while the sign-out is awaited, so its members are touched
    // afterwards only if this pointer is still set.
    QPointer<AccountMenuModel> self(this);
    std::exception_ptr failure;
    try {
        if (m_signOut) {
            // The copy lives in the coroutine frame. A coroutine lambda reads its captures from
            // the function object it was called on, and m_signOut would be gone if the menu were
            // destroyed during the await.
            SignOut signOut = m_signOut;
            co_await signOut();
        } else {
            // Throws while something is generating, which skips clearSession() and leaves the
            // session intact.
            m_account.ensureNoActiveGeneration();
            m_account.clearSession();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    m_switchError = describeError(failure);
    emit switchErrorChanged();
}

void AccountMenuModel::dismissSwitchError()
{
    if (m_switchError.isEmpty())
        return;
    m_switchError.clear();
    emit switchErrorChanged();
}

QByteArray AccountMenuModel::avatarData() const
{
    return m_account.avatarData().value_or(QByteArray());
}

bool AccountMenuModel::hasAvatar() const
{
    return m_account.hasAvatar();
}

} // namespace halvern
