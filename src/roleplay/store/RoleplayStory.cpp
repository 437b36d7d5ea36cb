/*
 * Holds the observable state of one story, loads its session and messages from the service, polls
 * its cost and times its own deletion. A load runs as a detached task that writes its result here
 * and passes the session on to the store. Three shared members keep overlapping operations apart:
 * m_changeSerial lets a load notice that a turn overtook it, m_holds counts the coroutines that
 * still need the object, and m_work refuses further requests once it is cancelled. After retire(),
 * the object goes when the last hold, stream and load have ended.
 */
#include "roleplay/store/RoleplayStory.h"

#include "account/AccountSession.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/observe/AssignNotifying.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/store/RoleplayStore.h"

#include <algorithm>
#include <chrono>

namespace halvern {

namespace {

constexpr std::chrono::milliseconds costPollInterval = std::chrono::seconds(2);

} // namespace

// The store is the QObject parent, so it deletes the story unless retire() clears the parent
// first. m_work is a child of the account session's token: the session's end cancels it, while
// cancelling it for one story leaves the session and the other stories running.
RoleplayStory::RoleplayStory(QString sessionID, std::optional<RoleplaySession> session, RoleplayStore &store)
    : QObject(&store), m_sessionID(std::move(sessionID)), m_store(&store), m_account(store.account()),
      m_sleeper(store.sleeper()), m_session(std::move(session)), m_work(m_account.sessionToken().child())
{
}

void RoleplayStory::setSession(const std::optional<RoleplaySession> &session)
{
    assignNotifying(this, m_session, session, &RoleplayStory::sessionChanged);
}

void RoleplayStory::setMessages(const QList<RoleplayMessage> &messages)
{
    assignNotifying(this, m_messages, messages, &RoleplayStory::messagesChanged);
}

void RoleplayStory::setPending(const QList<RoleplayMessage> &pending)
{
    assignNotifying(this, m_pending, pending, &RoleplayStory::pendingChanged);
}

void RoleplayStory::setLoading(bool loading)
{
    assignNotifying(this, m_isLoading, loading, &RoleplayStory::isLoadingChanged);
}

void RoleplayStory::markLoaded()
{
    assignNotifying(this, m_hasLoaded, true, &RoleplayStory::hasLoadedChanged);
}

// Unlike setPreparing, this leaves m_changeSerial alone. A starting turn must also call
// bumpChangeSerial(), or a load already under way would write its older messages over the turn.
void RoleplayStory::setGenerating(bool generating)
{
    assignNotifying(this, m_isGenerating, generating, &RoleplayStory::isGeneratingChanged);
}

void RoleplayStory::setProxyRunning(bool running)
{
    assignNotifying(this, m_isProxyRunning, running, &RoleplayStory::isProxyRunningChanged);
}

void RoleplayStory::setProxyDraft(const QString &draft)
{
    assignNotifying(this, m_proxyDraft, draft, &RoleplayStory::proxyDraftChanged);
}

void RoleplayStory::setReturnedDraft(const std::optional<QString> &draft)
{
    assignNotifying(this, m_returnedDraft, draft, &RoleplayStory::returnedDraftChanged);
}

void RoleplayStory::setReachedLimit(bool reached)
{
    assignNotifying(this, m_reachedLimit, reached, &RoleplayStory::reachedLimitChanged);
}

void RoleplayStory::setCost(const std::optional<UsageCostAPI::SessionCost> &cost)
{
    assignNotifying(this, m_cost, cost, &RoleplayStory::costChanged);
}

void RoleplayStory::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(this, m_errorMessage, message, &RoleplayStory::errorMessageChanged);
}

void RoleplayStory::setAffectionNotice(const std::optional<AffectionNotice> &notice)
{
    assignNotifying(this, m_affectionNotice, notice, &RoleplayStory::affectionNoticeChanged);
}

void RoleplayStory::setNewCharacterNotice(const std::optional<NewCharacterNotice> &notice)
{
    assignNotifying(this, m_newCharacterNotice, notice, &RoleplayStory::newCharacterNoticeChanged);
}

void RoleplayStory::setPresenceNotice(const std::optional<PresenceNotice> &notice)
{
    assignNotifying(this, m_presenceNotice, notice, &RoleplayStory::presenceNoticeChanged);
}

void RoleplayStory::setStageEventNotice(const std::optional<StageEventNotice> &notice)
{
    assignNotifying(this, m_stageEventNotice, notice, &RoleplayStory::stageEventNoticeChanged);
}

void RoleplayStory::setTask(const std::optional<TaskHandle> &task)
{
    assignNotifying(this, m_task, task, &RoleplayStory::taskChanged);
}

void RoleplayStory::setLoadTask(const std::optional<TaskHandle> &task)
{
    assignNotifying(this, m_loadTask, task, &RoleplayStory::loadTaskChanged);
}

void RoleplayStory::setPreparing(bool preparing)
{
    // The serial moves before the signal goes out, so a slot that reacts to it already sees the
    // new value. Ending preparation does not move it.
    if (preparing)
        ++m_changeSerial;
    assignNotifying(this, m_isPreparing, preparing, &RoleplayStory::isPreparingChanged);
}

QList<RoleplayMessage> RoleplayStory::visibleMessages() const
{
    QList<RoleplayMessage> visible;
    for (const QList<RoleplayMessage> *list : {&m_messages, &m_pending})
        for (const RoleplayMessage &message : *list)
            if (!message.isHidden())
                visible.append(message);
    return visible;
}

bool RoleplayStory::needsReply() const
{
    if (!m_hasLoaded || isBusy())
        return false;
    // Searches from the back past hidden lines: a player line followed by a hidden one still needs
    // a reply. With no visible line the search ends at crend(), which must be ruled out before
    // last is dereferenced. Pending lines do not count.
    const auto last = std::find_if(m_messages.crbegin(), m_messages.crend(),
                                   [](const RoleplayMessage &message) { return !message.isHidden(); });
    return last != m_messages.crend() && last->role() == QLatin1String("user");
}

bool RoleplayStory::needsOpening() const
{
    if (!m_hasLoaded || isBusy())
        return false;
    const JSONObject config = m_session ? m_session->roleplayConfig() : JSONObject::object();
    if (RoleplaySession::characterParticipants(config).size() < 2)
        return false;
    // all_of is true for an empty list, so a loaded group story without messages needs an opening
    // just like one with only hidden lines.
    return std::all_of(m_messages.cbegin(), m_messages.cend(),
                       [](const RoleplayMessage &message) { return message.isHidden(); });
}

// Two callers waiting for the same load both go on to start their own, so loads can overlap and
// m_loadTask names the latest one. If the story is retired during the wait, the new task still
// starts, but its guarded request is refused.
QCoro::Task<> RoleplayStory::load(bool clearPending)
{
    const Hold hold(*this);
    // A story the store let go of, or of a session that ended, asks the service nothing more.
    if (refusesWork())
        co_return;
    if (m_loadTask) {
        // The caller does not reuse that load's result: it fetches again after it.
        const TaskHandle running = *m_loadTask;
        QCoro::Task<> waited = running.waitFinished();
        co_await std::move(waited);
    }
    auto body = [this, clearPending](CancelToken) { return loadBody(clearPending); };
    const TaskHandle task = launchDetached(std::move(body), QStringLiteral("roleplay story load"));
    setLoadTask(task);
    QCoro::Task<> finished = task.waitFinished();
    co_await std::move(finished);
    // A later load may have put its own handle here meanwhile; clearing that one would hide a
    // running load from prepare() and deleteWhenIdle().
    if (m_loadTask == task)
        setLoadTask(std::nullopt);
}

QCoro::Task<> RoleplayStory::loadBody(bool clearPending)
{
    // The task needs its own hold, because it runs apart from the coroutine that launched it.
    const Hold hold(*this);
    ++m_runningLoads;
    setLoading(true);
    // Taken before the request goes out. If it is 4 here and a turn makes it 5 before the answer
    // arrives, the result is dropped and hasLoaded stays as it was.
    const qint64 startSerial = m_changeSerial;
    std::function<QCoro::Task<RoleplayAPI::SessionWithMessages>(QString)> fetch = [id = m_sessionID](QString token) {
        return RoleplayAPI::fetchSession(id, std::move(token));
    };
    try {
        QCoro::Task<RoleplayAPI::SessionWithMessages> request =
            m_account.authorizedRequest<RoleplayAPI::SessionWithMessages>(guarded(fetch));
        const RoleplayAPI::SessionWithMessages fetched = co_await std::move(request);
        // A turn or its preparation changed the story meanwhile: what was fetched is stale.
        if (m_changeSerial == startSerial) {
            setSession(fetched.session);
            setMessages(fetched.messages);
            if (clearPending)
                setPending({});
            markLoaded();
            // A story the store let go of (deleted, or of another account) stays out of the library.
            if (m_store)
                m_store->upsertSession(fetched.session, false);
        }
    } catch (const Cancelled &) {
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
    }
    // Overlapping loads share one flag: when the first of two ends, the count falls from 2 to 1
    // and isLoading stays true until the second ends.
    setLoading(--m_runningLoads > 0);
}

QCoro::Task<> RoleplayStory::prepare()
{
    const Hold hold(*this);
    if (m_loadTask) {
        const TaskHandle running = *m_loadTask;
        QCoro::Task<> waited = running.waitFinished();
        co_await std::move(waited);
        // A joined load can fail or have its result dropped, so only hasLoaded tells whether
        // another load is needed. If it is set, this call ends without a cost fetch of its own.
        if (m_hasLoaded)
            co_return;
    }
    if (!m_hasLoaded) {
        QCoro::Task<> loading = load(false);
        co_await std::move(loading);
    }
    if (!m_cost) {
        QCoro::Task<> polling = refreshCost(0);
        co_await std::move(polling);
    }
}

// Takes no Hold, so the story may be gone after each co_await. What the loop needs is copied or
// bound to locals up front, and self is tested before a member is touched again.
QCoro::Task<> RoleplayStory::refreshCost(int extraFetches)
{
    // The poll runs in its caller's task and may outlast the store's hold on this story.
    const QPointer<RoleplayStory> self(this);
    AccountSession &account = m_account;
    Sleeper &sleeper = m_sleeper;
    // The poll ends with the story's work: at sign-out its wait wakes and its next fetch is refused.
    const CancelToken work = m_work;
    const std::function<QCoro::Task<UsageCostAPI::SessionCost>(QString)> fetch =
        guarded<UsageCostAPI::SessionCost>([id = m_sessionID](QString token) {
            return UsageCostAPI::sessionCost(id, std::move(token));
        });
    for (int extraMade = 0;; ++extraMade) {
        // A story the store let go of asks nothing more, and its account may be gone.
        if (!self || refusesWork())
            co_return;
        UsageCostAPI::SessionCost fetched;
        try {
            QCoro::Task<UsageCostAPI::SessionCost> request = account.authorizedRequest<UsageCostAPI::SessionCost>(fetch);
            fetched = co_await std::move(request);
        } catch (...) {
            // A refused request ends the poll like a failed one; the last cost fetched stays in
            // place.
            co_return;
        }
        if (!self)
            co_return;
        setCost(fetched);
        // extraMade counts repeats, not fetches: with extraFetches 2 and requests still pending,
        // the loop fetches at 0, 1 and 2 and sleeps twice between. With 0, as prepare() passes, it
        // fetches once and never sleeps.
        if (fetched.pending == 0 || extraMade >= extraFetches)
            co_return;
        try {
            QCoro::Task<> nap = sleeper.sleep(costPollInterval, work);
            co_await std::move(nap);
        } catch (const Cancelled &) {
            // A cancelled wait counts as elapsed; once the story's work ended, the fetch is refused.
        }
        if (!self)
            co_return;
    }
}

void RoleplayStory::detach()
{
    m_store = nullptr;
    // The handle stays in m_task after the cancel, because deleteWhenIdle() has to wait until the
    // stream has really ended.
    if (m_task)
        m_task->cancel();
}

void RoleplayStory::retire()
{
    // Set before the cancels, so that an operation they bring to an end finds the flag in
    // release() and can trigger the deletion.
    m_retired = true;
    m_work.cancel();
    detach();
    // Without this, the store's destructor would delete the story as its child, even with
    // coroutines still suspended on it.
    setParent(nullptr);
    deleteWhenIdle();
}

void RoleplayStory::release()
{
    // Holds nest: prepare(), the load() it awaits and that load's body make three, and only the
    // last to go reaches zero. A story that is not retired stays at zero holds, owned by the
    // store.
    if (--m_holds == 0 && m_retired)
        deleteWhenIdle();
}

void RoleplayStory::deleteWhenIdle()
{
    // An operation still running resumes on this object: the last one to end calls this again.
    if (m_holds > 0)
        return;
    // A running load or stream still writes to this object; it goes once both have ended.
    for (const std::optional<TaskHandle> *handle : {&m_task, &m_loadTask}) {
        // Waits for one unfinished task at a time; its callback runs the whole check again, which
        // then finds the other task or a new hold.
        if (*handle && !(*handle)->isFinished()) {
            (*handle)->onFinished(this, [this] { deleteWhenIdle(); });
            return;
        }
    }
    // Deferred to the event loop because this can run inside a Hold's destructor, in a coroutine
    // of this object that has yet to finish. Qt accepts repeated calls and deletes the object
    // once.
    deleteLater();
}

} // namespace halvern
