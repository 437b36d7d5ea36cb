#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <functional>
#include <QVariantList>

namespace halvern {

class AccountStore;
class UserDefaults;

// The account bar's menu: who is signed in, the display-language choice, the service links and
// the sign-out with its error, and the picture the avatar shows.
class AccountMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)
    Q_PROPERTY(QString identityLine READ identityLine NOTIFY accountChanged)
    Q_PROPERTY(QByteArray avatarData READ avatarData NOTIFY accountChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY accountChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(QString switchError READ switchError NOTIFY switchErrorChanged)

public:
    // The process's account store and preferences.
    explicit AccountMenuModel(QObject *parent = nullptr);
    // How the bar signs out; throws the refusal to show. Without one: the local checks and
    // clearSession only.
    using SignOut = std::function<QCoro::Task<>()>;
    AccountMenuModel(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr,
                     SignOut signOut = {});

    // Signed in: a user name is present and the session has not expired.
    bool signedIn() const;
    QString username() const;
    QString identityLine() const;
    QByteArray avatarData() const;
    bool hasAvatar() const;
    // Every display language in declared order: {raw, nativeName}; the system entry has no name
    // and shows "language.followSystem".
    QVariantList languages() const;
    QString appLanguage() const;
    void setAppLanguage(const QString &raw);
    QString switchError() const { return m_switchError; }

    Q_INVOKABLE void openWeb();
    Q_INVOKABLE void openAPIKeyPage();
    // Refused while anything generates (the error shows in the bar's alert); otherwise the
    // local session is cleared and the window moves to the local data space.
    Q_INVOKABLE void performSignOut();
    Q_INVOKABLE void dismissSwitchError();

signals:
    void accountChanged();
    void appLanguageChanged();
    void switchErrorChanged();

private:
    QCoro::Task<> runSignOut();

    AccountStore &m_account;
    SignOut m_signOut;
    UserDefaults &m_defaults;
    QString m_switchError;
};

} // namespace halvern
