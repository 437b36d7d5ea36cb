#pragma once

#include "platform/async/CancelToken.h"
#include "platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace halvern {

class AccountSession;
class Sleeper;

// The welcome gate's state and operations: its four stages, the account form with its submit
// rule, registration with an e-mail code and its countdown, the service key, Google and Apple.
// Every sign-in ends in the account store; the gate never closes itself (the root view does).
// Actions run detached and check that the gate still exists after every wait. Main thread.
class WelcomeGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool isExpired READ isExpired WRITE setExpired NOTIFY isExpiredChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY fieldsChanged)
    Q_PROPERTY(bool needsEmailCode READ needsEmailCode NOTIFY needsEmailCodeChanged)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY resendSecondsChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isGoogleWaiting READ isGoogleWaiting NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY messagesChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY messagesChanged)
    Q_PROPERTY(bool showingPrivacy READ showingPrivacy WRITE setShowingPrivacy NOTIFY showingPrivacyChanged)
    Q_PROPERTY(bool googleAvailable READ googleAvailable NOTIFY googleAvailableChanged)
    Q_PROPERTY(bool appleAvailable READ appleAvailable CONSTANT)
    Q_PROPERTY(Field focus READ focus WRITE setFocus NOTIFY focusChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY rulesChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY rulesChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY rulesChanged)
    Q_PROPERTY(QString sendCodeTitle READ sendCodeTitle NOTIFY rulesChanged)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder CONSTANT)
    Q_PROPERTY(QUrl privacyWebURL READ privacyWebURL CONSTANT)

public:
    enum class Stage { Welcome, SignIn, Register, ApiKey };
    Q_ENUM(Stage)
    enum class Field { NoField, UsernameField, PasswordField, EmailField, CodeField, KeyField };
    Q_ENUM(Field)

    static constexpr int maxUsernameLength = 20;
    static constexpr int minPasswordLength = 8;
    static constexpr int minKeyLength = 8;
    static constexpr int resendInterval = 60;

    // The gate of the running application: the shared account session, real seconds.
    explicit WelcomeGateModel(QObject *parent = nullptr);
    WelcomeGateModel(AccountSession &session, Sleeper &sleeper, QObject *parent = nullptr);
    ~WelcomeGateModel() override;

    Stage stage() const { return m_stage; }
    bool isExpired() const { return m_isExpired; }
    void setExpired(bool expired);
    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString code() const { return m_code; }
    void setCode(const QString &text);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &text);
    bool needsEmailCode() const { return m_needsEmailCode; }
    int resendSeconds() const { return m_resendSeconds; }
    bool isWorking() const { return m_isWorking; }
    bool isGoogleWaiting() const { return m_googleRun.has_value(); }
    QString errorMessage() const { return m_errorMessage; }
    QString notice() const { return m_notice; }
    bool showingPrivacy() const { return m_showingPrivacy; }
    void setShowingPrivacy(bool showing);
    bool googleAvailable() const { return m_googleAvailable; }
    bool appleAvailable() const;
    Field focus() const { return m_focus; }
    void setFocus(Field field);

    bool canSubmit() const;
    bool canConnect() const;
    // The send-code button: not while working or counting down, nor without "@" in the address.
    bool canSendCode() const;
    QString sendCodeTitle() const;
    QString keyPlaceholder() const;
    QUrl privacyWebURL() const;

    // Starts the lookups the gate makes when it is shown: Google, and the e-mail code rule.
    Q_INVOKABLE void start();
    Q_INVOKABLE void go(halvern::WelcomeGateModel::Stage target);
    Q_INVOKABLE void usernameSubmitted() { setFocus(Field::PasswordField); }
    Q_INVOKABLE void emailSubmitted() { setFocus(Field::CodeField); }
    Q_INVOKABLE void passwordSubmitted();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void connectKey();
    Q_INVOKABLE void keySubmitted();
    Q_INVOKABLE void pasteKey(const QStringList &pasted);
    // Pastes the clipboard's text into the key row.
    Q_INVOKABLE void pasteKeyFromClipboard();
    Q_INVOKABLE void signInWithGoogle();
    // Ends a Google sign-in whose browser is out, as the user's cancellation.
    Q_INVOKABLE void cancelGoogle();
    Q_INVOKABLE void signInWithApple();
    Q_INVOKABLE void openKeyPage();

    // Runs `action` as the gate's one busy action: clears focus and messages, shows the busy
    // state, drops the user's own cancellation and shows any other error's description.
    void run(std::function<QCoro::Task<>()> action);
    // The account page's form says "account.synced" after an action that leaves a user signed
    // in; the gate goes away instead and says nothing.
    void setSyncedNotice(bool on) { m_syncedNotice = on; }
    // Replaces both message texts with `notice` (the account page's deletion notice).
    void showNotice(const QString &notice) { setMessages({}, notice); }
    AccountSession &session() const { return m_session; }

signals:
    void stageChanged();
    void isExpiredChanged();
    void fieldsChanged();
    void needsEmailCodeChanged();
    void resendSecondsChanged();
    void isWorkingChanged();
    void messagesChanged();
    void showingPrivacyChanged();
    void googleAvailableChanged();
    void focusChanged();
    void rulesChanged();

private:
    void setWorking(bool working);
    void setMessages(const QString &error, const QString &notice);
    void setResendSeconds(int seconds);
    void setGoogleAvailable(bool available);
    void setNeedsEmailCode(bool needs);
    void checkEmailVerification();
    QCoro::Task<> submitAction(bool registering);
    static QCoro::Task<> countDown(QPointer<WelcomeGateModel> self, Sleeper *sleeper, CancelToken lifetime);

    AccountSession &m_session;
    Sleeper &m_sleeper;
    Stage m_stage = Stage::Welcome;
    bool m_isExpired = false;
    QString m_username;
    QString m_password;
    QString m_email;
    QString m_code;
    QString m_apiKey;
    bool m_needsEmailCode = false;
    int m_resendSeconds = 0;
    bool m_isWorking = false;
    QString m_errorMessage;
    QString m_notice;
    bool m_showingPrivacy = false;
    bool m_googleAvailable = false;
    Field m_focus = Field::NoField;
    bool m_started = false;
    bool m_syncedNotice = false;
    // Ends the gate's own waits (countdown sleeps, lookups) when the gate goes.
    CancelToken m_lifetime;
    TaskHandle m_emailCheck;
    std::optional<CancelToken> m_googleRun;
};

} // namespace halvern
