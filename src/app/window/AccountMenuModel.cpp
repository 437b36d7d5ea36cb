#include "app/window/AccountMenuModel.h"

#include "model/account/AccountService.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/AppLanguage.h"

#include <QVariantMap>

namespace halvern {

namespace {

const QString appLanguageKey = QStringLiteral("app_language");

} // namespace

AccountMenuModel::AccountMenuModel(QObject *parent)
    : AccountMenuModel(AccountStore::shared(), UserDefaults::standard(), parent)
{
}

AccountMenuModel::AccountMenuModel(AccountStore &account, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
{
    connect(&m_account, &AccountStore::usernameChanged, this, &AccountMenuModel::accountChanged);
    connect(&m_account, &AccountStore::isSessionExpiredChanged, this, &AccountMenuModel::accountChanged);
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
    try {
        m_account.ensureNoActiveGeneration();
    } catch (...) {
        m_switchError = describeError(std::current_exception());
        emit switchErrorChanged();
        return;
    }
    m_account.clearSession();
}

void AccountMenuModel::dismissSwitchError()
{
    if (m_switchError.isEmpty())
        return;
    m_switchError.clear();
    emit switchErrorChanged();
}

} // namespace halvern
