#pragma once

#include "account/gate/WelcomeGateModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class AccountDeletionModel;
class AccountSession;
class Sleeper;

// The account page of the settings window: which state the account is in (signed in, a key
// connected, signed out), its header lines, resync, sign-out or key disconnection, and the
// deletion sheet. The sign-in form, its rules, its countdown and the busy state and messages
// of every action are the welcome gate's own (`form`), so both screens behave alike.
class AccountPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PageState pageState READ pageState NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)
    Q_PROPERTY(QByteArray avatarData READ avatarData NOTIFY accountChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY accountChanged)
    Q_PROPERTY(bool isKeyConnected READ isKeyConnected NOTIFY accountChanged)
    Q_PROPERTY(halvern::WelcomeGateModel *form READ form CONSTANT)
    Q_PROPERTY(bool isRegister READ isRegister WRITE setRegister NOTIFY isRegisterChanged)
    Q_PROPERTY(bool deletionAvailable READ deletionAvailable NOTIFY deletionAvailableChanged)
    Q_PROPERTY(bool appleAvailable READ appleAvailable NOTIFY appleAvailableChanged)
    Q_PROPERTY(bool showingSignOutConfirmation READ showingSignOutConfirmation WRITE setShowingSignOutConfirmation
                   NOTIFY showingSignOutConfirmationChanged)
    Q_PROPERTY(bool showingDeletion READ showingDeletion WRITE setShowingDeletion NOTIFY showingDeletionChanged)
    Q_PROPERTY(QString confirmButtonTitle READ confirmButtonTitle NOTIFY accountChanged)

public:
    enum class PageState { SignedIn, KeyConnected, SignedOut };
    Q_ENUM(PageState)

    // The page of the running application: the shared account session, real seconds.
    explicit AccountPageModel(QObject *parent = nullptr);
    AccountPageModel(AccountSession &session, Sleeper &sleeper, QObject *parent = nullptr);
    ~AccountPageModel() override;

    PageState pageState() const;
    QString username() const;
    QByteArray avatarData() const;
    bool hasAvatar() const;
    bool isKeyConnected() const;
    WelcomeGateModel *form() const { return m_form; }
    bool isRegister() const { return m_form->stage() == WelcomeGateModel::Stage::Register; }
    void setRegister(bool registering);
    bool deletionAvailable() const { return m_deletionAvailable; }
    bool appleAvailable() const { return m_appleAvailable; }
    bool showingSignOutConfirmation() const { return m_showingSignOutConfirmation; }
    void setShowingSignOutConfirmation(bool showing);
    bool showingDeletion() const { return m_showingDeletion; }
    void setShowingDeletion(bool showing);
    // The confirmation's one button: the key is disconnected in key-only mode, else sign-out.
    QString confirmButtonTitle() const;

    // A detail text split at every line feed, empty pieces kept (two feeds give an empty line).
    static QStringList detailLines(const QString &key);

    // The lookups of a shown page: deletion, Google and the e-mail code rule; Apple stays off.
    Q_INVOKABLE void start();
    Q_INVOKABLE void resync();
    // The confirmed sign-out, which in key-only mode disconnects the key.
    Q_INVOKABLE void signOut();
    // A new deletion sheet (owned by the caller's QML, parented to this page).
    Q_INVOKABLE halvern::AccountDeletionModel *makeDeletionModel();
    Q_INVOKABLE QStringList signedInLines() const;
    Q_INVOKABLE QStringList keyConnectedLines() const;

signals:
    void accountChanged();
    void isRegisterChanged();
    void deletionAvailableChanged();
    void appleAvailableChanged();
    void showingSignOutConfirmationChanged();
    void showingDeletionChanged();

private:
    void deletionSubmitted();

    AccountSession &m_session;
    QPointer<WelcomeGateModel> m_form;
    bool m_deletionAvailable = false;
    bool m_appleAvailable = false;
    bool m_showingSignOutConfirmation = false;
    bool m_showingDeletion = false;
    bool m_started = false;
};

} // namespace halvern
