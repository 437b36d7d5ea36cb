/*
 * Holds the roleplay library of the signed-in account: its roles and sessions, and the story and
 * album objects made on request. refresh() runs loadAll() as a detached task kept in
 * m_refreshTask, so that later callers can wait for it. Saving and deleting a role go to the
 * service first and change the local list only after its answer. The lists and flags change
 * through setters that signal real changes, and a changed account key empties the library before
 * the next fetch.
 */
#include "roleplay/store/RoleplayStore.h"

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/log/Log.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/store/RoleplayServiceCall.h"

#include <QPointer>

#include <algorithm>

namespace halvern {

namespace {

// An exception_ptr can only be examined by throwing it again. It must not be null; loadAll() tests
// that first.
bool isCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

RoleplayStore::RoleplayStore(AccountSession &account, QObject *parent)
    : RoleplayStore(account, SystemClock::shared(), RealSleeper::shared(), parent)
{
}

RoleplayStore::RoleplayStore(AccountSession &account, Clock &clock, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_account(account), m_clock(clock), m_sleeper(sleeper), m_readKey(&KeychainStore::read)
{
}

RoleplayStore::~RoleplayStore()
{
    // A refresh still running ends without its store (it checks for it after every wait).
    if (m_refreshTask)
        m_refreshTask->cancel();
    for (RoleplayStory *story : std::as_const(m_stories))
        story->retire();
}

RoleplayStore &RoleplayStore::shared()
{
    // Created on first use and never deleted, so its destructor does not run while the program's
    // other statics are being torn down.
    static RoleplayStore *store = new RoleplayStore(AccountSession::shared());
    return *store;
}

std::optional<QString> RoleplayStore::currentAccountKey() const
{
    const AccountStore &account = m_account.store();
    // No key while signed out, which makes refresh() stop before any request.
    return account.isSignedIn() ? account.username() : std::nullopt;
}

void RoleplayStore::resetIfAccountChanged()
{
    const std::optional<QString> key = currentAccountKey();
    if (key == m_accountKey)
        return;
    // The key changes before the rest is cleared, so a loadAll() that resumes later finds a key
    // other than the one it started with and drops its result.
    setAccountKey(key);
    // A fetch still running for the previous account must not fill the next one's library.
    // The next account's refresh starts its own fetch instead of waiting for this one.
    if (m_refreshTask)
        m_refreshTask->cancel();
    m_refreshTask.reset();
    for (RoleplayStory *story : std::as_const(m_stories))
        story->retire();
    m_stories.clear();
    // Pictures of the previous account stop being followed; screens make fresh albums.
    for (RoleplayAlbum *album : std::as_const(m_albums)) {
        if (album->pollTask())
            album->pollTask()->cancel();
        album->setPollTask(std::nullopt);
        // The album stays valid until control is back in the event loop, for callers further up
        // the stack that may still be using it.
        album->deleteLater();
    }
    m_albums.clear();
    setRoles({});
    setSessions({});
    // With these flags cleared, an unforced refresh fetches again for the new account.
    setHasLoadedRoles(false);
    setHasLoadedSessions(false);
    setLoadError(std::nullopt);
}

QCoro::Task<> RoleplayStore::refresh(bool force)
{
    resetIfAccountChanged();
    if (!m_accountKey) {
        qCInfo(networkLog) << "Roleplay refresh skipped: not signed in";
        co_return;
    }
    if (!force && m_hasLoadedRoles && m_hasLoadedSessions)
        co_return;
    // The store may be gone by the time a wait ends.
    const QPointer<RoleplayStore> self(this);
    if (m_refreshTask) {
        // A copy of the handle, since the member may be reset or replaced during the wait.
        const TaskHandle running = *m_refreshTask;
        QCoro::Task<> joined = running.waitFinished();
        co_await std::move(joined);
        // An unforced caller is content with the fetch it waited for. A forced one goes on to
        // start its own, because the earlier fetch may have begun before the change it wants to
        // see.
        if (!self || !force)
            co_return;
    }
    auto body = [this](CancelToken cancel) { return loadAll(std::move(cancel)); };
    const TaskHandle task = launchDetached(std::move(body), QStringLiteral("roleplay refresh"));
    m_refreshTask = task;
    QCoro::Task<> finished = task.waitFinished();
    co_await std::move(finished);
    // Another refresh or an account change may have replaced the task during the wait; clearing
    // that newer handle would let later callers start a fetch beside it instead of joining it.
    if (self && m_refreshTask == task)
        m_refreshTask.reset();
}

QCoro::Task<> RoleplayStore::loadAll(CancelToken cancel)
{
    const std::optional<QString> startedFor = m_accountKey;
    const QPointer<RoleplayStore> self(this);
    // A count, not a flag: with the old account's fetch and the new one's both running it is 2,
    // the first to end leaves 1 and loading stays on, and the second brings 0.
    ++m_runningLoads;
    setLoading(true);
    std::function<QCoro::Task<QList<RoleCard>>(QString)> fetchRoles = [](QString token) {
        return RoleplayAPI::fetchRoles(std::move(token));
    };
    std::function<QCoro::Task<QList<RoleplaySession>>(QString)> fetchSessions = [](QString token) {
        return RoleplayAPI::fetchSessions(std::move(token));
    };
    // Both fetches start here and run side by side.
    QCoro::Task<QList<RoleCard>> rolesFetch = m_account.authorizedRequest<QList<RoleCard>>(fetchRoles);
    QCoro::Task<QList<RoleplaySession>> sessionsFetch = m_account.authorizedRequest<QList<RoleplaySession>>(fetchSessions);
    std::exception_ptr failure;
    QList<RoleCard> roles;
    QList<RoleplaySession> sessions;
    try {
        roles = co_await std::move(rolesFetch);
    } catch (...) {
        // Kept instead of thrown on, so that the session fetch is still awaited below.
        failure = std::current_exception();
    }
    try {
        // After a failed character fetch the story fetch is only waited for, never used.
        QList<RoleplaySession> fetched = co_await std::move(sessionsFetch);
        if (!failure)
            sessions = std::move(fetched);
    } catch (...) {
        // When both fetches fail, the failure of the roles is the one reported.
        if (!failure)
            failure = std::current_exception();
    }
    // From here on members are used, so a store destroyed during either wait must end the
    // coroutine now.
    if (!self)
        co_return;
    // The key alone would not do: after a switch from A to B and back to A it is equal again, but
    // the reset on the way has cancelled this task.
    if (!failure && (cancel.isCancelled() || m_accountKey != startedFor))
        failure = std::make_exception_ptr(Cancelled());
    // Both lists are stored or neither, so a refresh that failed halfway leaves the earlier
    // library in place.
    if (!failure) {
        setRoles(roles);
        setSessions(sessions);
        qCInfo(networkLog, "Roleplay refreshed: %lld roles, %lld stories", qint64(roles.size()), qint64(sessions.size()));
        setHasLoadedRoles(true);
        setHasLoadedSessions(true);
        setLoadError(std::nullopt);
    } else if (!isCancellation(failure) && !cancel.isCancelled() && m_accountKey == startedFor) {
        // Reached for real failures of the current account only; a cancelled or outdated fetch
        // leaves the shown error as it was.
        const QString description = describeError(failure);
        qCWarning(networkLog).noquote() << "Roleplay refresh failed:" << description;
        setLoadError(description);
    }
    // A dropped fetch of the previous account may end while the next one's runs.
    setLoading(--m_runningLoads > 0);
}

QCoro::Task<RoleCard> RoleplayStore::saveRole(RoleCard role)
{
    // The role is captured by value, because the request may be called a second time with a
    // renewed token.
    std::function<QCoro::Task<RoleCard>(QString)> save = [role](QString token) {
        return RoleplayAPI::saveRole(role, std::move(token));
    };
    QCoro::Task<RoleCard> request = m_account.authorizedRequest<RoleCard>(save);
    RoleCard saved = co_await std::move(request);
    const QString id = saved.id();
    // The list is searched after the wait, since it may have changed meanwhile, and by the id in
    // the reply, which is the one to be kept.
    for (qsizetype i = 0; i < m_roles.size(); ++i) {
        if (m_roles[i].id() != id)
            continue;
        // The reply may leave out what only the library knows: the temporary marker and the
        // reference images.
        for (const char *key : {"temporary", "originSessionId", "references"})
            if (!saved.raw.contains(key) && m_roles[i].raw.contains(key))
                saved.raw[key] = m_roles[i].raw[key];
        // Edited in a copy: changing m_roles directly would make setRoles() find both lists equal
        // and emit nothing.
        QList<RoleCard> roles = m_roles;
        roles[i] = saved;
        setRoles(roles);
        co_return saved;
    }
    // A role the library does not hold yet goes to the top.
    QList<RoleCard> roles = m_roles;
    roles.prepend(saved);
    setRoles(roles);
    co_return saved;
}

QCoro::Task<> RoleplayStore::deleteRole(QString id)
{
    const auto remove =
        withoutResult([id](QString token) { return RoleplayAPI::deleteRole(id, std::move(token)); });
    QCoro::Task<bool> request = m_account.authorizedRequest<bool>(remove);
    // A failed request throws here, before the list is touched, so the role stays in the library.
    co_await std::move(request);
    QList<RoleCard> roles = m_roles;
    roles.removeIf([&id](const RoleCard &role) { return role.id() == id; });
    setRoles(roles);
}

std::optional<RoleplaySession> RoleplayStore::session(const QString &id) const
{
    for (const RoleplaySession &session : m_sessions)
        if (session.id() == id)
            return session;
    return std::nullopt;
}

void RoleplayStore::upsertSession(const RoleplaySession &session, bool moveToTop)
{
    const QString id = session.id();
    const auto found = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                    [&id](const RoleplaySession &held) { return held.id() == id; });
    QList<RoleplaySession> sessions = m_sessions;
    // A session not held yet goes to the top, whatever moveToTop says.
    if (found == m_sessions.cend()) {
        sessions.prepend(session);
        setSessions(sessions);
        return;
    }
    // Taken before setSessions() replaces the list, which would leave the iterator dangling.
    const qsizetype index = found - m_sessions.cbegin();
    sessions[index] = session;
    setSessions(sessions);
    // The move is a second change with its own signal: for [A, B, C] and an updated C, listeners
    // first see [A, B, C] with the new content, then [C, A, B].
    if (moveToTop && index != 0) {
        sessions.move(index, 0);
        setSessions(sessions);
    }
}

// Gives the same object for a session id on each call, until that story refuses work or the
// account changes. An id the library does not know still gets a story, made without a record.
RoleplayStory *RoleplayStore::story(const QString &sessionID)
{
    if (RoleplayStory *held = m_stories.value(sessionID)) {
        if (!held->refusesWork())
            return held;
        // Made in an account session that ended: it takes no more work, so a fresh one serves.
        m_stories.remove(sessionID);
        held->retire();
    }
    auto *created = new RoleplayStory(sessionID, session(sessionID), *this);
    m_stories.insert(sessionID, created);
    return created;
}

// Covers only stories that were asked for through story() and are still held.
bool RoleplayStore::hasBusyStory() const
{
    return std::any_of(m_stories.cbegin(), m_stories.cend(), [](const RoleplayStory *story) { return story->isBusy(); });
}

// Like the setters below, it returns early on an equal value and stores before it signals, so a
// listener reading the store back gets the new value.
void RoleplayStore::setRoles(const QList<RoleCard> &roles)
{
    if (m_roles == roles)
        return;
    m_roles = roles;
    emit rolesChanged();
}

void RoleplayStore::setSessions(const QList<RoleplaySession> &sessions)
{
    if (m_sessions == sessions)
        return;
    m_sessions = sessions;
    emit sessionsChanged();
}

void RoleplayStore::setHasLoadedRoles(bool loaded)
{
    if (m_hasLoadedRoles == loaded)
        return;
    m_hasLoadedRoles = loaded;
    emit hasLoadedRolesChanged();
}

void RoleplayStore::setHasLoadedSessions(bool loaded)
{
    if (m_hasLoadedSessions == loaded)
        return;
    m_hasLoadedSessions = loaded;
    emit hasLoadedSessionsChanged();
}

void RoleplayStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void RoleplayStore::setLoadError(const std::optional<QString> &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    emit loadErrorChanged();
}

void RoleplayStore::setAccountKey(const std::optional<QString> &key)
{
    if (m_accountKey == key)
        return;
    m_accountKey = key;
    emit accountKeyChanged();
}

RoleplayAlbum *RoleplayStore::album(const RoleplayAlbumScope &scope)
{
    // Looking up a new scope adds a null entry, and the reference lets the new album be put
    // straight into it.
    RoleplayAlbum *&album = m_albums[scope];
    if (!album)
        album = new RoleplayAlbum(scope, *this, this);
    return album;
}

void RoleplayStore::removePortrait(const QString &id, const RoleplayAlbumScope &exceptScope)
{
    // The loop walks the map itself, so nothing called from here may add or drop an album.
    for (auto it = m_albums.cbegin(); it != m_albums.cend(); ++it)
        if (it.key() != exceptScope)
            it.value()->removePortrait(id);
}

} // namespace halvern
