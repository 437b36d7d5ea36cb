/*
 * Presents the account store's state to the settings page and runs resync and sign-out through an
 * embedded sign-in form. The account getters read the store on each call, and four of its signals
 * are folded into accountChanged, so no account state is copied here. Resync and sign-out borrow
 * the form's busy state and messages through its run(). Deletion has a model of its own, which
 * reports back here only once it went through.
 */
#include "account/page/AccountPageModel.h"

#include "account/AccountSession.h"
#include "account/gate/GateText.h"
#include "account/Deletion.h"
#include "account/page/AccountDeletionModel.h"
#include "model/account/AccountError.h"
#include "model/account/AccountStore.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "platform/i18n/Localization.h"

namespace halvern {

AccountPageModel::AccountPageModel(QObject *parent)
    : AccountPageModel(AccountSession::shared(), RealSleeper::shared(), parent)
{
}

AccountPageModel::AccountPageModel(AccountSession &session, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_session(session), m_form(new WelcomeGateModel(session, sleeper, this))
{
    // The page stays on screen after a sign-in, so its form has to confirm success itself. A new
    // form begins at the Welcome stage; moving it to SignIn before the connect below keeps
    // construction from emitting isRegisterChanged.
    m_form->setSyncedNotice(true);
    m_form->go(WelcomeGateModel::Stage::SignIn);
    connect(m_form, &WelcomeGateModel::stageChanged, this, &AccountPageModel::isRegisterChanged);
    AccountStore &store = session.store();
    // The braced list works because the four signals have the same member-pointer type; one with
    // other parameters needs a connect of its own.
    for (auto signal : {&AccountStore::usernameChanged, &AccountStore::isSessionExpiredChanged,
                        &AccountStore::isKeyConnectedChanged, &AccountStore::avatarDataChanged})
        connect(&store, signal, this, &AccountPageModel::accountChanged);
}

AccountPageModel::~AccountPageModel() = default;

AccountPageModel::PageState AccountPageModel::pageState() const
{
    // A signed-in user wins over a connected key: with both present the page shows SignedIn.
    const AccountStore &store = m_session.store();
    if (store.isSignedIn())
        return PageState::SignedIn;
    // An expired session shows the form (or the key) although the name is still held.
    return store.isKeyConnected() ? PageState::KeyConnected : PageState::SignedOut;
}

QString AccountPageModel::username() const
{
    return m_session.store().usernameText();
}

QByteArray AccountPageModel::avatarData() const
{
    // A missing avatar becomes an empty array, as the property has no way to carry an optional.
    return m_session.store().avatarData().value_or(QByteArray());
}

bool AccountPageModel::hasAvatar() const
{
    return m_session.store().hasAvatar();
}

bool AccountPageModel::isKeyConnected() const
{
    return m_session.store().isKeyConnected();
}

void AccountPageModel::setRegister(bool registering)
{
    // Any stage but Register counts as false, so passing false while the form is at ApiKey leaves
    // it there. Nothing is emitted here: the form's stageChanged is forwarded as
    // isRegisterChanged.
    if (registering == isRegister())
        return;
    m_form->go(registering ? WelcomeGateModel::Stage::Register : WelcomeGateModel::Stage::SignIn);
}

void AccountPageModel::setShowingSignOutConfirmation(bool showing)
{
    if (m_showingSignOutConfirmation == showing)
        return;
    m_showingSignOutConfirmation = showing;
    emit showingSignOutConfirmationChanged();
}

void AccountPageModel::setShowingDeletion(bool showing)
{
    if (m_showingDeletion == showing)
        return;
    m_showingDeletion = showing;
    emit showingDeletionChanged();
}

QString AccountPageModel::confirmButtonTitle() const
{
    return localized(isKeyConnected() ? QStringLiteral("account.disconnectKey") : QStringLiteral("account.signOut"));
}

QStringList AccountPageModel::detailLines(const QString &key)
{
    return GateText::localizedLines(key);
}

QStringList AccountPageModel::signedInLines() const
{
    return detailLines(QStringLiteral("account.signedIn.detail"));
}

QStringList AccountPageModel::keyConnectedLines() const
{
    return detailLines(QStringLiteral("account.keyConnected.detail"));
}

void AccountPageModel::start()
{
    // The Apple button stays off on this desktop; the flag is set afresh on every show.
    if (m_appleAvailable) {
        m_appleAvailable = false;
        emit appleAvailableChanged();
    }
    // Later shows stop here, so the form's lookups and the deletion check start once per page
    // object.
    if (m_started)
        return;
    m_started = true;
    m_form->start();
    QPointer<AccountPageModel> self(this);
    launchDetached(
        [self](CancelToken) -> QCoro::Task<> {
            const bool available = co_await AccountService::isDeletionAvailable();
            // The page may be gone when the answer arrives. The flag begins as false, so an answer
            // of false emits nothing.
            if (self && self->m_deletionAvailable != available) {
                self->m_deletionAvailable = available;
                emit self->deletionAvailableChanged();
            }
        },
        QStringLiteral("account.checkDeletion"));
}

void AccountPageModel::resync()
{
    if (m_form->isWorking())
        return;
    // The action captures the session rather than the page, so it touches no page member after a
    // wait.
    AccountSession *session = &m_session;
    m_form->run([session]() -> QCoro::Task<> { co_await session->syncProfile(true); });
}

void AccountPageModel::signOut()
{
    // Closed before the busy check, so the confirmation goes away even when another action is
    // running and no sign-out starts.
    setShowingSignOutConfirmation(false);
    if (m_form->isWorking())
        return;
    AccountSession *session = &m_session;
    m_form->run([session]() -> QCoro::Task<> {
        // The local shared pointer keeps the context alive until the awaited sign-out ends.
        // Without a context the action throws, and the form's run() shows that message.
        const std::shared_ptr<ModelContext> context = session->currentContext();
        if (!context)
            throw AccountError::message(localized(QStringLiteral("api.error.invalidResponse")));
        co_await session->signOut(*context);
    });
}

AccountDeletionModel *AccountPageModel::makeDeletionModel()
{
    // Each call makes a new sheet; with the page as parent, one that nobody deleted goes with the
    // page at the latest.
    auto *sheet = new AccountDeletionModel(m_session, this);
    connect(sheet, &AccountDeletionModel::submitted, this, &AccountPageModel::deletionSubmitted);
    return sheet;
}

void AccountPageModel::deletionSubmitted()
{
    // The notice goes on the form because the sheet is asked to close right after this signal. An
    // earlier error text is cleared along with it.
    m_form->showNotice(localized(QStringLiteral("account.delete.done")));
}

} // namespace halvern
