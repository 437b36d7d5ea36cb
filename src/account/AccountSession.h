#pragma once

#include "account/BuiltInProvider.h"
#include "account/SignIn.h"
#include "account/signin/AppleSignIn.h"
#include "platform/async/CancelToken.h"
#include "model/account/AccountError.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "platform/async/SharedTask.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class ModelContext;

// The account store's operations that talk to the service: the one token refresh every caller
// shares, authorized requests, sign-out and the launch refresh of the user name. Main thread.
class AccountSession {
public:
    explicit AccountSession(AccountStore &store);
    ~AccountSession();
    AccountSession(const AccountSession &) = delete;
    AccountSession &operator=(const AccountSession &) = delete;

    // The session of AccountStore::shared(), made on first use.
    static AccountSession &shared();
    AccountStore &store() const { return m_store; }

    // Cancelled when the session of now ends: at sign-out, and when another sign-in replaces
    // it. Work started for an account takes it, so that nothing of that work is sent later
    // under another account's token.
    CancelToken sessionToken();

    // The refresh every caller of the current session joins: concurrent callers share one post.
    // A refresh still out for an earlier session is never joined: it speaks for that session
    // alone. On success the new token is saved and the refresh cookie persisted, once. When the
    // stored session was replaced or cleared while the post was out, nothing is kept, the live
    // cookie goes back to the current session's saved one, and sessionExpired is thrown. Throws
    // the refresh's errors (unauthorized when refused) and the keychain's when the token cannot
    // be saved.
    QCoro::Task<QString> sharedRefresh();

    // The token to repeat a request with after `usedToken` met a 401 in the session `generation`
    // names: the stored token when another caller already replaced it, else the shared refresh's.
    // A session replaced or cleared since is sessionExpired at once: a request is never repeated
    // with another session's token. A refused refresh marks the session expired (unless `quiet`,
    // or the session moved since `epoch` and `generation`) and becomes sessionExpired; after one,
    // later 401s of the same session post no refresh and end the same way.
    QCoro::Task<QString> renewedToken(QString usedToken, int epoch, quint64 generation, bool quiet = false);

    // Runs `request` with the stored token after checking that a usable session exists; a 401
    // renews the token once and runs it again. See renewedToken for what a refusal does.
    template<typename T>
    QCoro::Task<T> authorizedRequest(std::function<QCoro::Task<T>(QString token)> request);

    // Ends the session: refused while something generates (account session only), posts the
    // logout with the stored token and clears the local session. Without an account it
    // removes the built-in provider of the current space instead.
    QCoro::Task<> signOut(ModelContext &context);

    // Deletes the service account: refused while something generates, sessionExpired without a
    // stored token; a 401 renews the token once (a refusal marks the session expired unless the
    // epoch moved) and sends again, never with the token of a session that replaced this one
    // meanwhile (sessionExpired instead). On success the local session ends, unless it was
    // already replaced or cleared while the request was out. Throws the request's errors unchanged.
    QCoro::Task<> deleteAccount();

    // Reloads the quota display and the account's figures. A 401 joins the shared refresh
    // quietly (a refusal marks nothing) and retries once; a failed retry empties the figures.
    // Never throws.
    QCoro::Task<> refreshUsage();

    // Where adopting a session installs the key: the main context of the current space (asked
    // after any space switch) and the chat side's model hooks.
    using ContextSource = std::function<std::shared_ptr<ModelContext>()>;
    void setContextSource(ContextSource source) { m_context = std::move(source); }
    void setChatModelHooks(ChatModelHooks hooks) { m_chatHooks = std::move(hooks); }

    // Adopts a sign-in: the account's space, its service key on the built-in provider, the
    // token, the name and the picture. Throws the lookups' errors before anything is written,
    // Cancelled when the session was cleared meanwhile, the generating refusal when the space
    // must change, and the keychain's or store's errors of the install and the token write.
    QCoro::Task<> applySession(AccountService::SignInAnswer answer, bool enableProvider, bool allowLegacySpace);
    // Reads the profile again (its name, else the current one) and adopts the signed-in session
    // anew. That is the same session, not a new one: a refresh out meanwhile keeps what it
    // brings, and so does the stored token. Cancelled when the session was cleared or replaced
    // by a new sign-in before anything was written.
    QCoro::Task<> reapplyProfile(QString token, bool enableProvider);
    // reapplyProfile with the stored token; a 401 joins the shared refresh and tries once more.
    // Nothing stored: returns without a request.
    QCoro::Task<> syncProfile(bool enableProvider);

    // The whole Google sign-in: the service's provider, a state, the browser leg (ended early
    // through `cancel`), the exchange, the profile name when the answer has none, the adoption.
    QCoro::Task<> signInWithGoogle(CancelToken cancel = {});
    // Exchanges an Apple credential at the service and adopts the answer like a Google sign-in.
    QCoro::Task<> signInWithApple(AppleSignIn::Credential credential);
    // The main context of the current space, as adopting a session uses it; none before the
    // application has set the source.
    std::shared_ptr<ModelContext> currentContext() const { return m_context ? m_context() : nullptr; }

    // Installs `key` with the service's chat models on the built-in provider of `context`'s
    // space (made when missing), enabled when asked. Throws the lookups', keychain's and store's
    // errors; `context` must outlive the call.
    QCoro::Task<> installServiceKey(QString key, ModelContext &context, bool enable);
    // A pasted key, trimmed and given the service prefix, installed enabled; key-only mode
    // on success.
    QCoro::Task<> connectAPIKey(QString text, ModelContext &context);

    // Fills in the user name of a stored token that has none, or a changed one; silent.
    QCoro::Task<> refreshLaunchUsername();

private:
    QCoro::Task<QString> runRefresh(quint64 generation);
    QCoro::Task<bool> reapplied(QString token, bool enableProvider);
    // applySession for a new sign-in, or, with `reapplying` (the generation it started in),
    // the re-application of the signed-in session.
    QCoro::Task<> adopt(AccountService::SignInAnswer answer, bool enableProvider, bool allowLegacySpace,
                        std::optional<quint64> reapplying);
    // Runs `request` with `token`; a 401 renews the token once (see renewedToken) and runs it
    // again with the new one.
    template<typename T>
    QCoro::Task<T> renewingOnce(QString token, int epoch, quint64 generation,
                                std::function<QCoro::Task<T>(QString token)> request);

    AccountStore &m_store;
    // The refresh out, and the session it was started for.
    struct Refresh {
        quint64 generation = 0;
        SharedTask<QString> task;
    };
    std::optional<Refresh> m_refresh;
    // The work token of the session whose generation it names.
    struct SessionWork {
        quint64 generation = 0;
        CancelToken token;
    };
    SessionWork m_sessionWork;
    QMetaObject::Connection m_sessionEnds;
    // The session whose refresh the service refused: nothing renews it any more.
    std::optional<quint64> m_refusedGeneration;
    ContextSource m_context;
    ChatModelHooks m_chatHooks;
    // Expires with this object: a call whose answer comes back after it is gone (a caller's
    // task may outlive it) ends without touching it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

template<typename T>
QCoro::Task<T> AccountSession::authorizedRequest(std::function<QCoro::Task<T>(QString token)> request)
{
    const int epoch = m_store.sessionEpoch();
    const quint64 generation = m_store.sessionGeneration();
    const QString token = KeychainStore::read(AccountStore::accessTokenKey);
    if (!m_store.username() || m_store.isSessionExpired() || token.isEmpty())
        throw AccountError(AccountError::Kind::sessionExpired);
    co_return co_await renewingOnce(token, epoch, generation, std::move(request));
}

template<typename T>
QCoro::Task<T> AccountSession::renewingOnce(QString token, int epoch, quint64 generation,
                                            std::function<QCoro::Task<T>(QString token)> request)
{
    const std::weak_ptr<const bool> alive = m_alive;
    bool unauthorized = false;
    try {
        co_return co_await request(token);
    } catch (const AccountError &error) {
        if (error.kind() != AccountError::Kind::unauthorized)
            throw;
        unauthorized = true;
    }
    Q_ASSERT(unauthorized);
    if (alive.expired())
        throw AccountError(AccountError::Kind::sessionExpired);
    const QString renewed = co_await renewedToken(token, epoch, generation);
    co_return co_await request(renewed);
}

} // namespace halvern
