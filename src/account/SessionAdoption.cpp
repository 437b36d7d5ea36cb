/*
 * Turns a sign-in answer, or the token of a running session, into the application's state: data
 * space, built-in provider, token, name, cookie and picture. applySession and reapplyProfile both
 * end in adopt, which gathers what it needs over the network first and writes to the store only
 * after checking that the session is still the one it started from. syncProfile hands reapplied to
 * renewingOnce as the work to do with a token. connectAPIKey takes a shorter way: it installs a
 * pasted key on the provider without adopting a session.
 */
#include "account/AccountSession.h"

#include "account/Avatar.h"
#include "account/RefreshCookie.h"
#include "account/ServiceKey.h"
#include "account/Usage.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContext.h"
#include "platform/async/CancelToken.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

namespace halvern {

QCoro::Task<> AccountSession::applySession(AccountService::SignInAnswer answer, bool enableProvider,
                                           bool allowLegacySpace)
{
    // No generation marks a fresh sign-in, for which adopt saves the token and raises the session
    // generation.
    co_await adopt(std::move(answer), enableProvider, allowLegacySpace, std::nullopt);
}

QCoro::Task<> AccountSession::adopt(AccountService::SignInAnswer answer, bool enableProvider, bool allowLegacySpace,
                                    std::optional<quint64> reapplying)
{
    // Taken before the first suspension and compared once the profile, key and catalogue are in.
    // adopt has written nothing to the store by then, so cancelling leaves no half-adopted
    // account.
    const int epoch = m_store.sessionEpoch();
    qint64 userID = 0;
    // reapplyProfile gives no id, so its adoptions take the branch that reads the profile.
    if (answer.userID) {
        userID = *answer.userID;
    } else {
        const AccountService::Profile profile = co_await AccountService::fetchProfile(answer.accessToken);
        if (!profile.userID)
            throw AccountError::message(localized(QStringLiteral("api.error.invalidResponse")));
        userID = *profile.userID;
    }
    const QString key = co_await AccountService::resolveServiceKey(answer.accessToken);
    const CorvinaGeneration::ChatModelCatalogue catalogue = co_await AccountService::curatedChatModels(key);
    if (m_store.sessionEpoch() != epoch)
        throw Cancelled();
    // A re-application speaks for the session it began in; a sign-in since then is newer and
    // must not be overwritten with the older account's space, name or token.
    if (reapplying && m_store.sessionGeneration() != *reapplying)
        throw Cancelled();

    // Both must hold: the caller allows it and the current space is the one named "legacy".
    const bool inLegacySpace = allowLegacySpace && m_store.currentSpace() == QStringLiteral("legacy");
    const QString target = DataSpaceStore::ownedSpaceID(userID, answer.username, inLegacySpace, m_store.defaults());
    if (target != m_store.currentSpace()) {
        // Comes before anything is cleared, so if it throws, the old space keeps its picture and
        // usage.
        m_store.ensureNoActiveGeneration();
        // Picture and usage belong to the account of the space being left and must not show up in
        // the next one.
        m_store.setAvatarData(std::nullopt);
        m_store.setUsage(std::nullopt);
        m_store.switchSpace(target);
    }
    // Asked for after the switch, because the install below works on the space that is current now
    // and needs the context that goes with it.
    const std::shared_ptr<ModelContext> context = m_context ? m_context() : nullptr;
    if (!context)
        throw AccountError::message(localized(QStringLiteral("api.error.invalidResponse")));
    // Runs before the token is saved: if it throws, the earlier token and generation stay, though
    // a space switch made above is not undone.
    AccountService::installOnBuiltInProvider(m_store, key, catalogue, *context, enableProvider, m_chatHooks);

    if (!reapplying) {
        // Saved before the generation is raised, so a keychain failure does not invalidate work of
        // the session that is still in place.
        KeychainStore::save(answer.accessToken, AccountStore::accessTokenKey);
        // A refresh still out belongs to the session this token replaces.
        m_store.raiseSessionGeneration();
    }
    // A re-application leaves the stored token alone: it is the one the sync started from, or a
    // newer one a refresh saved meanwhile, which an older token must not replace.
    m_store.defaults().setString(AccountStore::usernameKey, answer.username);
    m_store.setUsername(answer.username);
    // The account's own key has just taken the provider's place for a key, so a pasted one no
    // longer counts as connected.
    m_store.setKeyConnected(false);
    m_store.setSessionExpired(false);
    if (answer.deletionCancelled)
        m_store.setDeletionCancelledNotice(true);
    AccountService::persistRefreshCookie();
    // Left to the end because it suspends again; the session is fully set by now and does not
    // depend on the picture.
    co_await AccountService::refreshAvatar(m_store, answer.accessToken);
}

QCoro::Task<> AccountSession::installServiceKey(QString key, ModelContext &context, bool enable)
{
    // Fetched before the install, so a key whose models cannot be had leaves the provider
    // unchanged.
    const CorvinaGeneration::ChatModelCatalogue catalogue = co_await AccountService::curatedChatModels(key);
    AccountService::installOnBuiltInProvider(m_store, key, catalogue, context, enable, m_chatHooks);
}

QCoro::Task<> AccountSession::connectAPIKey(QString text, ModelContext &context)
{
    // A pasted " abc " is installed as "sk-abc".
    const QString key = AccountService::withKeyPrefix(text.trimmed());
    co_await installServiceKey(key, context, true);
    // Reached only when the install succeeded; a throw leaves the flag as it was.
    m_store.setKeyConnected(true);
}

QCoro::Task<> AccountSession::reapplyProfile(QString token, bool enableProvider)
{
    // Taken before the profile request, so that adopt also notices a sign-in that happens during
    // it; the epoch adopt reads for itself would come too late for that.
    const quint64 generation = m_store.sessionGeneration();
    QString name;
    try {
        const AccountService::Profile profile = co_await AccountService::fetchProfile(token);
        name = profile.username;
    } catch (const std::exception &) {
        // The stored name serves; the adoption below reads the profile again anyway.
    }
    // Covers both a failed request and a profile without a name.
    if (name.isEmpty())
        name = m_store.username().value_or(QString());
    AccountService::SignInAnswer answer{.accessToken = token, .username = name};
    co_await adopt(std::move(answer), enableProvider, true, generation);
}

QCoro::Task<> AccountSession::syncProfile(bool enableProvider)
{
    const int epoch = m_store.sessionEpoch();
    const quint64 generation = m_store.sessionGeneration();
    const QString token = KeychainStore::read(AccountStore::accessTokenKey);
    // Without a token there is no session to sync, which is not an error here, unlike in
    // deleteAccount.
    if (token.isEmpty())
        co_return;
    // The lambda is not a coroutine itself. It passes its values to reapplied, which keeps them as
    // its own parameters, so the running task does not depend on the lambda's captures.
    std::function<QCoro::Task<bool>(QString)> reapply = [this, enableProvider](QString current) {
        return reapplied(std::move(current), enableProvider);
    };
    // Epoch and generation were read together with the token, so the renewal can tell whether that
    // session has been replaced since.
    co_await renewingOnce(token, epoch, generation, std::move(reapply));
}

QCoro::Task<bool> AccountSession::reapplied(QString token, bool enableProvider)
{
    co_await reapplyProfile(std::move(token), enableProvider);
    co_return true; // nothing to hand back; the wrapper wants a value
}

} // namespace halvern
