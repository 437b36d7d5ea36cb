#include "account/AccountSession.h"

#include "account/RefreshCookie.h"
#include "account/ServiceRequest.h"
#include "account/Usage.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/log/Log.h"

namespace halvern {

AccountSession::AccountSession(AccountStore &store) : m_store(store)
{
    m_store.setLiveCookieDrop([] { AccountService::dropLiveRefreshCookie(); });
    m_store.setProfileSync([this] { return syncProfile(false); });
    m_sessionWork.generation = m_store.sessionGeneration();
    // The work of a session that ended stops there and then, not at its next request: at a
    // sign-out, and at a sign-in that replaces it, of another account or of the same one again
    // (after its session expired the name does not change).
    m_sessionEnds = QObject::connect(&m_store, &AccountStore::sessionGenerationChanged, &m_store, [this] { sessionToken(); });
}

AccountSession::~AccountSession()
{
    QObject::disconnect(m_sessionEnds);
}

CancelToken AccountSession::sessionToken()
{
    const quint64 generation = m_store.sessionGeneration();
    if (m_sessionWork.generation != generation) {
        const CancelToken ended = m_sessionWork.token;
        m_sessionWork = SessionWork{generation, CancelToken()};
        ended.cancel();
    }
    return m_sessionWork.token;
}

AccountSession &AccountSession::shared()
{
    static AccountSession *session = new AccountSession(AccountStore::shared());
    return *session;
}

QCoro::Task<QString> AccountSession::sharedRefresh()
{
    const quint64 generation = m_store.sessionGeneration();
    if (!m_refresh || m_refresh->task.isDone() || m_refresh->generation != generation) {
        auto work = [this, generation] { return runRefresh(generation); };
        m_refresh = Refresh{generation, SharedTask<QString>::start(std::move(work))};
    }
    const SharedTask<QString> running = m_refresh->task;
    co_return co_await running.result();
}

QCoro::Task<QString> AccountSession::runRefresh(quint64 generation)
{
    QString token;
    try {
        token = co_await AccountService::refreshAccessToken();
    } catch (const AccountError &error) {
        // The refresh cookie is dead: the session cannot be renewed any more.
        if (error.kind() == AccountError::Kind::unauthorized && m_store.sessionGeneration() == generation)
            m_refusedGeneration = generation;
        throw;
    }
    if (m_store.sessionGeneration() != generation) {
        // The cookie the answer set belongs to a session that is gone.
        AccountService::dropLiveRefreshCookie();
        AccountService::restoreRefreshCookie();
        throw AccountError(AccountError::Kind::sessionExpired);
    }
    KeychainStore::save(token, AccountStore::accessTokenKey);
    AccountService::persistRefreshCookie();
    co_return token;
}

QCoro::Task<QString> AccountSession::renewedToken(QString usedToken, int epoch, quint64 generation, bool quiet)
{
    // The request was made for the session it started in; after a sign-out or another sign-in
    // the stored token is somebody else's, and repeating with it would answer with their data.
    if (m_store.sessionGeneration() != generation)
        throw AccountError(AccountError::Kind::sessionExpired);
    // A 401 still on its way when the refresh was refused: the session is over, post nothing.
    bool refused = m_refusedGeneration == generation;
    if (!refused) {
        const QString stored = KeychainStore::read(AccountStore::accessTokenKey);
        if (!stored.isEmpty() && stored != usedToken)
            co_return stored;
        try {
            co_return co_await sharedRefresh();
        } catch (const AccountError &error) {
            if (error.kind() != AccountError::Kind::unauthorized)
                throw;
            refused = true;
        }
    }
    Q_ASSERT(refused);
    if (!quiet && m_store.sessionEpoch() == epoch && m_store.sessionGeneration() == generation)
        m_store.setSessionExpired(true);
    throw AccountError(AccountError::Kind::sessionExpired);
}

QCoro::Task<> AccountSession::signOut(ModelContext &context)
{
    if (m_store.username()) {
        m_store.ensureNoActiveGeneration();
        const QString token = KeychainStore::read(AccountStore::accessTokenKey);
        if (!token.isEmpty()) {
            try {
                AccountService::Request call{.path = QStringLiteral("api/user/auth/logout"),
                                             .method = QByteArray("POST"),
                                             .token = token,
                                             .rawBody = QByteArray()};
                co_await AccountService::request(std::move(call));
            } catch (const std::exception &) {
                // The local session ends whatever the service says.
            }
        }
        m_store.clearSession();
        co_return;
    }
    if (ProviderRecord *provider = m_store.builtInProvider(context)) {
        KeychainStore::remove(provider->credentialID());
        context.remove(provider);
        context.save(); // a failed save is logged and rolled back by the context
    }
    m_store.defaults().remove(AccountStore::providerIDKey(m_store.currentSpace()));
    m_store.setKeyConnected(false);
}

QCoro::Task<> AccountSession::refreshUsage()
{
    const int epoch = m_store.sessionEpoch();
    const quint64 generation = m_store.sessionGeneration();
    if (!m_store.username() || m_store.isSessionExpired()) {
        m_store.setUsage(std::nullopt);
        co_return;
    }
    const AccountService::QuotaDisplay display = co_await AccountService::fetchQuotaDisplay();
    m_store.setQuotaDisplay(display);
    const QString token = KeychainStore::read(AccountStore::accessTokenKey);
    if (token.isEmpty())
        co_return;
    bool unauthorized = false;
    try {
        const AccountService::Usage usage = co_await AccountService::fetchUsage(token);
        m_store.setUsage(usage);
        co_return;
    } catch (const AccountError &error) {
        if (error.kind() == AccountError::Kind::unauthorized)
            unauthorized = true;
        else
            qCCritical(networkLog).noquote() << "Usage refresh failed:" << error.localizedDescription();
    } catch (...) {
        qCCritical(networkLog).noquote() << "Usage refresh failed:" << describeError(std::current_exception());
    }
    if (!unauthorized)
        co_return;
    QString renewed;
    try {
        renewed = co_await renewedToken(token, epoch, generation, true);
    } catch (...) {
        co_return; // refused, failed, or the session changed: quietly, the figures stay
    }
    try {
        const AccountService::Usage usage = co_await AccountService::fetchUsage(renewed);
        m_store.setUsage(usage);
    } catch (...) {
        m_store.setUsage(std::nullopt);
    }
}

QCoro::Task<> AccountSession::refreshLaunchUsername()
{
    const int epoch = m_store.sessionEpoch();
    const QString token = KeychainStore::read(AccountStore::accessTokenKey);
    if (token.isEmpty())
        co_return;
    AccountService::Profile profile;
    try {
        profile = co_await AccountService::fetchProfile(token);
    } catch (const std::exception &) {
        co_return;
    }
    if (profile.username.isEmpty() || m_store.username() == profile.username || m_store.sessionEpoch() != epoch)
        co_return;
    m_store.defaults().setString(AccountStore::usernameKey, profile.username);
    m_store.setUsername(profile.username);
}

} // namespace halvern
