/*
 * Builds the greeting from a clock hour and an optional username. The free functions hold the
 * rules, while the model supplies live values. Language, account and view changes raise
 * textChanged; the passing of time does not.
 */
#include "Greeting.h"

#include "ChatView.h"

#include "model/records/ConversationRecord.h"

#include "model/account/AccountStore.h"
#include "platform/i18n/Localization.h"

namespace halvern {

QString greetingKey(int hour)
{
    // Both bounds are inclusive: 11 is morning, 12 and 17 are afternoon, and 18 as well as 4 fall
    // through to evening.
    if (hour >= 5 && hour <= 11)
        return QStringLiteral("chat.greeting.morning");
    if (hour >= 12 && hour <= 17)
        return QStringLiteral("chat.greeting.afternoon");
    return QStringLiteral("chat.greeting.evening");
}

QString greetingText(int hour, const std::optional<QString> &username)
{
    const QString greeting = localized(greetingKey(hour));
    if (!username || username->isEmpty())
        return greeting;
    return localizedFormat(QStringLiteral("chat.greeting.withName"), {greeting, *username});
}

GreetingModel::GreetingModel(QObject *parent) : QObject(parent)
{
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &GreetingModel::textChanged);
    setAccountStore(&AccountStore::shared());
}

void GreetingModel::setView(ChatView *view)
{
    if (view == m_view)
        return;
    m_view = view;
    emit textChanged();
}

void GreetingModel::setAccountStore(AccountStore *store)
{
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = store;
    if (m_account)
        connect(m_account, &AccountStore::usernameChanged, this, &GreetingModel::textChanged);
    emit textChanged();
}

QString GreetingModel::text() const
{
    // The view's clock is used only if one is set. The hour is taken after conversion to local
    // time, so 22:30 UTC in a UTC+2 zone counts as hour 0 and gives the evening text.
    const QDateTime now = m_view && m_view->environment().now ? m_view->environment().now()
                                                              : QDateTime::currentDateTime();
    return greetingText(now.toLocalTime().time().hour(), m_account ? m_account->username() : std::nullopt);
}

} // namespace halvern
