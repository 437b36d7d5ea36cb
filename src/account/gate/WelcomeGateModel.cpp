/*
 * Drives the sign-in gate: it holds the typed fields, the stage and the messages, works out which
 * actions are allowed and runs them as detached coroutines. start() begins the lookups, and go()
 * repeats the e-mail check on later stage changes. Password, key, Google and Apple sign-ins pass
 * through run(), whose working flag blocks a second action until the first ends. A coroutine can
 * outlive the gate, so those that come back to it hold a QPointer and test it before touching the
 * gate again.
 */
#include "account/gate/WelcomeGateModel.h"

#include "account/AccountSession.h"
#include "account/ServiceKey.h"
#include "account/ServiceRequest.h"
#include "account/SignIn.h"
#include "account/gate/GateText.h"
#include "account/signin/AppleSignIn.h"
#include "account/signin/GoogleSignIn.h"
#include "account/signin/GoogleWebAuth.h"
#include "model/account/AccountService.h"
#include "platform/async/Time.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/text/SpacesAndTabs.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvern {

WelcomeGateModel::WelcomeGateModel(QObject *parent)
    : WelcomeGateModel(AccountSession::shared(), RealSleeper::shared(), parent)
{
}

// Both references are kept, not copied: the session and the sleeper must outlive the gate, and the
// session also any sign-in still running after the gate is gone.
WelcomeGateModel::WelcomeGateModel(AccountSession &session, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_session(session), m_sleeper(sleeper)
{
    // Every input of the two rules notifies through one signal.
    for (auto signal : {&WelcomeGateModel::fieldsChanged, &WelcomeGateModel::isWorkingChanged,
                        &WelcomeGateModel::stageChanged, &WelcomeGateModel::needsEmailCodeChanged,
                        &WelcomeGateModel::resendSecondsChanged})
        connect(this, signal, this, &WelcomeGateModel::rulesChanged);
}

WelcomeGateModel::~WelcomeGateModel()
{
    // Countdown sleeps and lookups of this gate end; sign-ins already sent run on to the store.
    m_lifetime.cancel();
}

void WelcomeGateModel::setExpired(bool expired)
{
    if (m_isExpired == expired)
        return;
    m_isExpired = expired;
    emit isExpiredChanged();
}

// The generated setters share fieldsChanged, which the constructor ties to rulesChanged, so an
// edit to any field has the submit, connect and send rules read again. The early return keeps an
// unchanged text from signalling.
#define HALVERN_GATE_FIELD_SETTER(Setter, member)                                                                      \
    void WelcomeGateModel::Setter(const QString &text)                                                                 \
    {                                                                                                                  \
        if (member == text)                                                                                            \
            return;                                                                                                    \
        member = text;                                                                                                 \
        emit fieldsChanged();                                                                                          \
    }
HALVERN_GATE_FIELD_SETTER(setUsername, m_username)
HALVERN_GATE_FIELD_SETTER(setPassword, m_password)
HALVERN_GATE_FIELD_SETTER(setEmail, m_email)
HALVERN_GATE_FIELD_SETTER(setCode, m_code)
HALVERN_GATE_FIELD_SETTER(setApiKey, m_apiKey)
#undef HALVERN_GATE_FIELD_SETTER

void WelcomeGateModel::setShowingPrivacy(bool showing)
{
    if (m_showingPrivacy == showing)
        return;
    m_showingPrivacy = showing;
    emit showingPrivacyChanged();
}

bool WelcomeGateModel::appleAvailable() const
{
    return AppleSignIn::isAvailable();
}

void WelcomeGateModel::setFocus(Field field)
{
    if (m_focus == field)
        return;
    m_focus = field;
    emit focusChanged();
}

bool WelcomeGateModel::canSubmit() const
{
    if (m_isWorking)
        return false;
    // The name is measured without its outer spaces and tabs: "  ann " counts 3, and a name of
    // blanks alone counts 0 and is refused. A length of exactly maxUsernameLength passes.
    const qsizetype nameLength = GateText::perceivedLength(trimSpacesAndTabs(m_username));
    if (nameLength == 0 || nameLength > maxUsernameLength)
        return false;
    // Measured untrimmed, because credentialsBody() sends the password as typed and its outer
    // spaces are part of it.
    if (GateText::perceivedLength(m_password) < minPasswordLength)
        return false;
    // The address and the code matter only while registering with verification on; in other cases
    // what was typed there cannot block the form. The "@" test is a rough one, and the service has
    // the last word on the address.
    if (m_stage == Stage::Register && m_needsEmailCode)
        return m_email.contains(u'@') && !trimSpacesAndTabs(m_code).isEmpty();
    return true;
}

bool WelcomeGateModel::canConnect() const
{
    // Counted after trimming, so that white space around a short key cannot bring it up to the
    // minimum.
    return !m_isWorking && GateText::perceivedLength(GateText::trimmedFully(m_apiKey)) >= minKeyLength;
}

bool WelcomeGateModel::canSendCode() const
{
    return !m_isWorking && m_resendSeconds <= 0 && m_email.contains(u'@');
}

// Doubles as the countdown: 42 seconds left shows "42s", and 0 brings the normal label back.
QString WelcomeGateModel::sendCodeTitle() const
{
    if (m_resendSeconds < 1)
        return localized(QStringLiteral("account.sendCode"));
    return QString::number(m_resendSeconds) + u's';
}

QString WelcomeGateModel::keyPlaceholder() const
{
    return QLatin1String(AccountService::serviceKeyPrefix) + QChar(0x2026);
}

QUrl WelcomeGateModel::privacyWebURL() const
{
    return AccountService::routeURL(QStringLiteral("legal/privacy.html"));
}

void WelcomeGateModel::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    emit isWorkingChanged();
}

// Error and notice change together under one signal. The calls below fill at most one of them, so
// showing one clears the other.
void WelcomeGateModel::setMessages(const QString &error, const QString &notice)
{
    if (m_errorMessage == error && m_notice == notice)
        return;
    m_errorMessage = error;
    m_notice = notice;
    emit messagesChanged();
}

void WelcomeGateModel::setResendSeconds(int seconds)
{
    if (m_resendSeconds == seconds)
        return;
    m_resendSeconds = seconds;
    emit resendSecondsChanged();
}

void WelcomeGateModel::setGoogleAvailable(bool available)
{
    if (m_googleAvailable == available)
        return;
    m_googleAvailable = available;
    emit googleAvailableChanged();
}

void WelcomeGateModel::setNeedsEmailCode(bool needs)
{
    if (m_needsEmailCode == needs)
        return;
    m_needsEmailCode = needs;
    emit needsEmailCodeChanged();
}

void WelcomeGateModel::start()
{
    // Repeated calls do nothing, so the lookups are not sent twice.
    if (m_started)
        return;
    m_started = true;
    // Sends a request only if the gate is already at Register; go() covers a later move there,
    // since m_started is now set.
    checkEmailVerification();
    QPointer<WelcomeGateModel> self(this);
    launchDetached(
        [self](CancelToken) -> QCoro::Task<> {
            const auto provider = co_await AccountService::googleOAuthProvider();
            // The flag is only ever raised here: without a provider it keeps its value.
            if (self && provider)
                self->setGoogleAvailable(true);
        },
        QStringLiteral("welcome.checkGoogle"));
}

void WelcomeGateModel::checkEmailVerification()
{
    // Cancelled before the stage test, so that leaving Register also discards an answer still on
    // its way. m_needsEmailCode then keeps its last value until a new check answers.
    m_emailCheck.cancel();
    if (m_stage != Stage::Register)
        return;
    QPointer<WelcomeGateModel> self(this);
    m_emailCheck = launchDetached(
        [self](CancelToken token) -> QCoro::Task<> {
            const bool needed = co_await AccountService::isEmailVerificationEnabled();
            // A later stage change started a newer check: this answer is stale.
            if (self && !token.isCancelled())
                self->setNeedsEmailCode(needed);
        },
        QStringLiteral("welcome.checkEmailVerification"));
}

void WelcomeGateModel::go(Stage target)
{
    // Old messages go even when the target is the current stage, as they belong to an earlier
    // attempt.
    setMessages({}, {});
    const bool changed = m_stage != target;
    m_stage = target;
    if (changed)
        emit stageChanged();
    switch (target) {
    case Stage::SignIn:
    case Stage::Register:
        // A name carried over from the other form sends the user straight to the password.
        setFocus(m_username.isEmpty() ? Field::UsernameField : Field::PasswordField);
        break;
    case Stage::ApiKey:
        setFocus(Field::KeyField);
        break;
    case Stage::Welcome:
        setFocus(Field::NoField);
        break;
    }
    // Before start() no check is sent from here, because start() makes the first one itself for
    // whatever stage is then set.
    if (changed && m_started)
        checkEmailVerification();
}

// The common frame of the sign-in actions: it clears focus and messages, raises the working flag,
// awaits the action and reports how it ended. Callers test their own preconditions first, as
// nothing here refuses a second run. An action reports failure by throwing, and the text of that
// exception becomes the error message.
void WelcomeGateModel::run(std::function<QCoro::Task<>()> action)
{
    setFocus(Field::NoField);
    setMessages({}, {});
    setWorking(true);
    QPointer<WelcomeGateModel> self(this);
    launchDetached(
        [self, action = std::move(action)](CancelToken) -> QCoro::Task<> {
            QString error;
            try {
                co_await action();
            } catch (const GoogleWebAuth::Cancelled &) {
                // The user's own cancellation: nothing to say.
            } catch (const AppleSignIn::Cancelled &) {
            } catch (...) {
                error = describeError(std::current_exception());
            }
            // The gate may have been destroyed during the wait; the action has run to its end by
            // then, and there is no form left to update.
            if (!self)
                co_return;
            // The synced notice needs both the option and a user name in the store, so a session
            // without a name ends with no message.
            if (!error.isEmpty())
                self->setMessages(error, {});
            else if (self->m_syncedNotice && self->m_session.store().username())
                self->setMessages({}, localized(QStringLiteral("account.synced")));
            self->setWorking(false);
        },
        QStringLiteral("welcome.action"));
}

void WelcomeGateModel::passwordSubmitted()
{
    // With a code required the form goes on below the password, so Return moves to the e-mail
    // field instead of submitting.
    if (m_stage == Stage::Register && m_needsEmailCode) {
        setFocus(Field::EmailField);
        return;
    }
    if (canSubmit())
        submit();
}

void WelcomeGateModel::submit()
{
    if (!canSubmit())
        return;
    const bool registering = m_stage == Stage::Register;
    QPointer<WelcomeGateModel> self(this);
    // Taken as a plain pointer so that the coroutine reaches the session without going through the
    // gate, and the sign-in can finish after the gate is gone.
    AccountSession *session = &m_session;
    // The fields as they are now; the form may change while the requests are out.
    const QString username = m_username;
    const QString password = m_password;
    const QString email = m_email;
    const QString code = m_code;
    run([self, session, registering, username, password, email, code]() -> QCoro::Task<> {
        // Registering takes two requests, since the session comes from the login that follows. If
        // the registration is refused, its exception leaves the action here and no login is sent.
        if (registering) {
            AccountService::Request call{.path = QStringLiteral("api/user/register"),
                                         .body = AccountService::credentialsBody(username, password, email, code)};
            co_await AccountService::request(std::move(call));
        }
        // A second, smaller body: the login carries just the name and password, without the
        // address or the code.
        AccountService::StringBody body = AccountService::credentialsBody(username, password);
        AccountService::SignInAnswer answer =
            co_await AccountService::authenticate(QStringLiteral("api/user/login"), std::move(body));
        co_await session->applySession(std::move(answer), true, false);
        // Reached only when every step above succeeded, so a failed attempt keeps the password for
        // another try.
        if (self)
            self->setPassword(QString());
    });
}

// Does not use run(), which would hold the working flag until its action ends and so lock the form
// for the whole countdown. Here the flag drops once the service has answered, and the countdown
// goes on in the same coroutine.
void WelcomeGateModel::sendCode()
{
    if (!canSendCode())
        return;
    setMessages({}, {});
    setWorking(true);
    QPointer<WelcomeGateModel> self(this);
    Sleeper *sleeper = &m_sleeper;
    // A copy for the coroutine, which cannot read the member once the gate is destroyed; the
    // destructor's cancel() is what ends the sleep.
    const CancelToken lifetime = m_lifetime;
    const QString address = GateText::trimmedFully(m_email);
    launchDetached(
        [self, sleeper, lifetime, address](CancelToken) -> QCoro::Task<> {
            QString error;
            try {
                co_await AccountService::sendVerificationCode(address);
            } catch (...) {
                error = describeError(std::current_exception());
            }
            if (!self)
                co_return;
            // After a failure no countdown starts, so the user can ask for a code again at once.
            if (!error.isEmpty()) {
                self->setWorking(false);
                self->setMessages(error, {});
                co_return;
            }
            self->setMessages({}, localized(QStringLiteral("account.codeSent")));
            self->setWorking(false);
            // From here canSendCode() is held back by the seconds left and no longer by the
            // working flag.
            self->setResendSeconds(resendInterval);
            co_await countDown(self, sleeper, lifetime);
        },
        QStringLiteral("welcome.sendCode"));
}

// Takes all it needs as arguments, because the gate may vanish during a sleep. From 2, it sleeps,
// shows 1, sleeps, shows 0 and ends, which lets canSendCode() pass again.
QCoro::Task<> WelcomeGateModel::countDown(QPointer<WelcomeGateModel> self, Sleeper *sleeper, CancelToken lifetime)
{
    while (self && self->m_resendSeconds > 0) {
        try {
            co_await sleeper->sleep(std::chrono::seconds(1), lifetime);
        } catch (...) {
            // A sleep cut short counts as one that ran its course; a gone gate ends the loop below.
        }
        // Tested after the sleep and before the gate is used: the wait may have ended because the
        // gate was destroyed.
        if (!self || lifetime.isCancelled())
            co_return;
        self->setResendSeconds(self->m_resendSeconds - 1);
    }
}

void WelcomeGateModel::keySubmitted()
{
    if (m_isWorking)
        return;
    if (!canConnect())
        return;
    connectKey();
}

void WelcomeGateModel::connectKey()
{
    if (!canConnect())
        return;
    QPointer<WelcomeGateModel> self(this);
    AccountSession *session = &m_session;
    const QString key = m_apiKey;
    run([self, session, key]() -> QCoro::Task<> {
        // The shared pointer stays in the coroutine's frame, so the context passed by reference
        // below lives until the connection is done.
        const std::shared_ptr<ModelContext> context = session->currentContext();
        // Without a context the key cannot be connected; the exception goes to run(), which shows
        // its text.
        if (!context)
            throw AccountError::message(localized(QStringLiteral("api.error.invalidResponse")));
        co_await session->connectAPIKey(key, *context);
        if (self)
            self->setApiKey(QString());
    });
}

void WelcomeGateModel::pasteKey(const QStringList &pasted)
{
    if (pasted.isEmpty())
        return;
    // Only the first pasted text is used. It replaces the field's content and does not connect by
    // itself.
    setApiKey(GateText::trimmedFully(pasted.first()));
}

void WelcomeGateModel::pasteKeyFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString text = clipboard->text();
    // An empty clipboard, or one without text, leaves the typed key as it is.
    if (!text.isEmpty())
        pasteKey({text});
}

void WelcomeGateModel::signInWithGoogle()
{
    if (m_isWorking)
        return;
    QPointer<WelcomeGateModel> self(this);
    AccountSession *session = &m_session;
    const CancelToken cancel;
    // Stored before the run starts, so that cancelGoogle() can reach this sign-in from its first
    // moment. The coroutine holds the same token.
    m_googleRun = cancel;
    run([self, session, cancel]() -> QCoro::Task<> {
        try {
            co_await session->signInWithGoogle(cancel);
        } catch (...) {
            // Cleared on failure as well as on success, before run() lowers the working flag, so
            // no finished sign-in is left to cancel. The rethrow lets run() tell a cancellation
            // from an error.
            if (self)
                self->m_googleRun.reset();
            throw;
        }
        if (self)
            self->m_googleRun.reset();
    });
    emit isWorkingChanged();
}

void WelcomeGateModel::cancelGoogle()
{
    // Only asks the sign-in to stop: the working flag falls later, when the coroutine ends. With
    // no Google sign-in running this does nothing.
    if (m_googleRun)
        m_googleRun->cancel();
}

void WelcomeGateModel::signInWithApple()
{
    if (m_isWorking)
        return;
    AccountSession *session = &m_session;
    // Captures no gate pointer, as there is no field to clear afterwards. If the user cancels,
    // signIn() throws, the session is not touched and run() shows no error.
    run([session]() -> QCoro::Task<> {
        AppleSignIn::Credential credential = co_await AppleSignIn::signIn();
        co_await session->signInWithApple(std::move(credential));
    });
}

void WelcomeGateModel::openKeyPage()
{
    UrlOpener::open(AccountService::apiKeyPageURL());
}

} // namespace halvern
