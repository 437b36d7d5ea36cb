/*
 * Keeps the picture list of one scope in step with the service and carries the price, confirm,
 * generate and delete steps around it. A quote leaves either a confirmation or an error message,
 * and a confirmed generation puts its picture into the list and starts the poll. Loading starts
 * the same poll when the fetched list holds pending pictures. Quotes and generations share one
 * busy slot, loads share one task, and at most one poll handle is kept. Requests go through the
 * account session, and each continuation checks that the album still exists before touching it.
 */
#include "roleplay/portraits/RoleplayAlbum.h"

#include "account/AccountSession.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"
#include "platform/observe/AssignNotifying.h"
#include "model/account/AccountStore.h"
#include "roleplay/portraits/RoleplayPortraitPrompts.h"
#include "roleplay/portraits/RoleplayPortraitRoutes.h"
#include "roleplay/portraits/RoleplayPortraits.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern {

// Requests name their arguments and callables before co_await: g++ 12 destroys temporaries
// inside a co_await expression twice.

namespace {

// An exception_ptr cannot be inspected directly, so it is rethrown here and sorted by type. The
// pointer must hold an exception, since rethrowing a null one is undefined; runLoad therefore
// tests for success first.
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

// Scene pictures are left out by their kind even when participant and stage match. The status is
// not looked at, so callers choose among pending, ready and failed ones themselves.
bool isStageCandidate(const RoleplayPortrait &portrait, const QString &participantID, RoleplayAffection::Stage stage)
{
    return portrait.kind == RoleplayPortrait::Kind::portrait && portrait.participantID == participantID &&
           portrait.stage == stage;
}

} // namespace

// The store and its account are kept by reference and have to outlive the album. The list model is
// a child object and goes away with it.
RoleplayAlbum::RoleplayAlbum(Scope scope, RoleplayStore &store, QObject *parent)
    : QObject(parent), m_scope(std::move(scope)), m_store(store), m_account(store.account()),
      m_portraits(new RoleplayPortraitListModel(this))
{
    // The price text follows the account's display settings while the dialog is up.
    connect(&m_account.store(), &AccountStore::quotaDisplayChanged, this, &RoleplayAlbum::confirmationChanged);
}

QString RoleplayAlbum::confirmationTitle() const
{
    return m_confirmation ? RoleplayPortraitPrompts::confirmationTitle(*m_confirmation) : QString();
}

// Built on each read from the current quota display, so emitting confirmationChanged is enough to
// make a shown price follow a changed setting.
QString RoleplayAlbum::confirmationMessage() const
{
    return m_confirmation
               ? RoleplayPortraitPrompts::confirmationMessage(*m_confirmation, m_account.store().quotaDisplay())
               : QString();
}

// The signal depends on what the model's assign reports, so a reload that brings the same list
// does not disturb the screens.
void RoleplayAlbum::setPortraits(const QList<RoleplayPortrait> &portraits)
{
    if (m_portraits->assign(portraits))
        emit portraitsChanged();
}

void RoleplayAlbum::setHasLoaded(bool loaded)
{
    assignNotifying(this, m_hasLoaded, loaded, &RoleplayAlbum::hasLoadedChanged);
}

void RoleplayAlbum::setLoading(bool loading)
{
    assignNotifying(this, m_isLoading, loading, &RoleplayAlbum::isLoadingChanged);
}

void RoleplayAlbum::setBusyTarget(const std::optional<RoleplayPortraitTarget> &target)
{
    assignNotifying(this, m_busyTarget, target, &RoleplayAlbum::busyTargetChanged);
}

void RoleplayAlbum::setConfirmation(const std::optional<Confirmation> &confirmation)
{
    assignNotifying(this, m_confirmation, confirmation, &RoleplayAlbum::confirmationChanged);
}

void RoleplayAlbum::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(this, m_errorMessage, message, &RoleplayAlbum::errorMessageChanged);
}

void RoleplayAlbum::setPollTask(const std::optional<TaskHandle> &task)
{
    assignNotifying(this, m_pollTask, task, &RoleplayAlbum::pollTaskChanged);
}

// A cancelled request is not an error to the user: it leaves the message as it was, including an
// older one still on show.
void RoleplayAlbum::fail(std::exception_ptr failure)
{
    if (!isCancellation(failure))
        setErrorMessage(describeError(failure));
}

// --- loading

QCoro::Task<> RoleplayAlbum::load()
{
    // A second caller waits on the running task instead of sending another request. It holds its
    // own copy of the handle, because the first caller resets m_loadTask when the load ends.
    // Nothing of the album is touched after this wait, so no check of its lifetime is needed.
    if (m_loadTask) {
        const SharedTask<bool> running = *m_loadTask;
        QCoro::Task<bool> joined = running.result();
        co_await std::move(joined);
        co_return;
    }
    // The album may be destroyed while the load is suspended; this pointer then turns null and the
    // reset at the end is skipped.
    QPointer<RoleplayAlbum> self(this);
    std::function<QCoro::Task<bool>()> work = [self]() -> QCoro::Task<bool> {
        QCoro::Task<> body = runLoad(self);
        co_await std::move(body);
        co_return true;
    };
    const SharedTask<bool> task = SharedTask<bool>::start(std::move(work));
    m_loadTask = task;
    QCoro::Task<bool> finished = task.result();
    co_await std::move(finished);
    if (self)
        self->m_loadTask.reset();
}

QCoro::Task<> RoleplayAlbum::runLoad(QPointer<RoleplayAlbum> album)
{
    if (!album)
        co_return;
    album->setLoading(true);
    std::optional<QString> roleID;
    std::optional<QString> sessionID;
    (album->m_scope.kind == Scope::Kind::role ? roleID : sessionID) = album->m_scope.id;
    std::function<QCoro::Task<QList<RoleplayPortrait>>(QString)> list = [roleID, sessionID](QString token) {
        return RoleplayAPI::fetchPortraits(roleID, sessionID, std::move(token));
    };
    QCoro::Task<QList<RoleplayPortrait>> request = album->m_account.authorizedRequest<QList<RoleplayPortrait>>(list);
    // The failure is kept and handled after the try block, so success and failure share one
    // lifetime check and both reach the setLoading(false) at the end.
    std::exception_ptr failure;
    QList<RoleplayPortrait> portraits;
    try {
        portraits = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!album)
        co_return;
    if (!failure) {
        album->setPortraits(portraits);
        album->setHasLoaded(true);
        if (album->hasPendingPortraits())
            album->startPolling();
    } else if (!isCancellation(failure)) {
        const QString description = describeError(failure);
        qCCritical(networkLog, "Roleplay portraits load failed: %s", qUtf8Printable(description));
        // Once a list has been loaded, a failed refresh is only logged and the old pictures stay.
        // The alert is for a first load, when there is nothing to show.
        if (!album->m_hasLoaded)
            album->setErrorMessage(description);
    }
    album->setLoading(false);
}

// --- quotes and generations

QCoro::Task<> RoleplayAlbum::requestQuote(RoleplayPortraitTarget target)
{
    // The check and the claim of the slot happen without a suspension between them, so on the main
    // thread two quotes cannot both get through.
    if (m_busyTarget)
        co_return;
    setBusyTarget(target);
    QPointer<RoleplayAlbum> self(this);
    std::function<QCoro::Task<RoleplayPortraitQuote>(QString)> ask = [target](QString token) {
        return RoleplayPortraitRoutes::quote(target, std::move(token));
    };
    QCoro::Task<RoleplayPortraitQuote> request = m_account.authorizedRequest<RoleplayPortraitQuote>(ask);
    try {
        const RoleplayPortraitQuote quote = co_await std::move(request);
        if (!self)
            co_return;
        // A locked target never becomes a confirmation, so it cannot be generated from the dialog.
        // The message names the required value, or 0 when the quote carries none.
        if (quote.unlocked)
            setConfirmation(Confirmation{QUuid::createUuid(), target, quote});
        else
            setErrorMessage(localizedFormat(QStringLiteral("roleplay.portrait.lockedMessage"),
                                            {QVariant::fromValue(quote.required.value_or(0))}));
    } catch (...) {
        if (self)
            fail(std::current_exception());
    }
    if (self)
        setBusyTarget(std::nullopt);
}

QCoro::Task<> RoleplayAlbum::generate(Confirmation confirmation)
{
    // Cleared before the busy check, so the dialog closes even when the generation is then
    // dropped.
    setConfirmation(std::nullopt);
    if (m_busyTarget)
        co_return;
    const RoleplayPortraitTarget target = confirmation.target;
    setBusyTarget(target);
    QPointer<RoleplayAlbum> self(this);
    std::function<QCoro::Task<RoleplayPortrait>(QString)> draw = [target](QString token) {
        return RoleplayPortraitRoutes::generate(target, std::move(token));
    };
    QCoro::Task<RoleplayPortrait> request = m_account.authorizedRequest<RoleplayPortrait>(draw);
    try {
        const RoleplayPortrait portrait = co_await std::move(request);
        if (!self)
            co_return;
        upsert(portrait);
        // The slot is freed once the service has answered with the picture's record, which may
        // still be pending; the poll follows it from there. If nothing is pending, the poll ends
        // after its first sleep.
        startPolling();
    } catch (...) {
        if (self)
            fail(std::current_exception());
    }
    if (self)
        setBusyTarget(std::nullopt);
}

// Replaces the picture in its place or, for an unknown id, puts it at the front. An equal picture
// also ends the search, since falling through would add it a second time.
void RoleplayAlbum::upsert(const RoleplayPortrait &portrait)
{
    const QList<RoleplayPortrait> &list = m_portraits->list();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != portrait.id)
            continue;
        if (!(list[i] == portrait)) {
            m_portraits->replace(i, portrait);
            emit portraitsChanged();
        }
        return;
    }
    m_portraits->prepend(portrait);
    emit portraitsChanged();
}

// --- polling

void RoleplayAlbum::startPolling()
{
    // One poll serves the whole album. It reads the list anew in each pass, so a picture added
    // meanwhile is picked up without a second run.
    if (m_pollTask)
        return;
    QPointer<RoleplayAlbum> weak(this);
    Sleeper *sleeper = &m_store.sleeper();
    // The pictures are this session's: the poll ends with it, whether or not anything refreshes
    // the library, and never asks under the next account's token.
    const CancelToken session = m_account.sessionToken();
    auto body = [weak, sleeper, session](CancelToken token) { return poll(weak, sleeper, std::move(token), session); };
    const TaskHandle task = launchDetached(std::move(body), QStringLiteral("roleplay portrait poll"));
    setPollTask(task);
    session.onCancel(this, [this, task] {
        task.cancel();
        // The callback of an earlier poll can still be registered when the session ends. Comparing
        // tokens keeps it from clearing the handle of a newer poll.
        if (m_pollTask && m_pollTask->token() == task.token())
            setPollTask(std::nullopt);
    });
}

// Static and given a guarded pointer, because the run can outlast the album. The sleeper is a
// plain pointer and must stay valid as long as the run does.
QCoro::Task<> RoleplayAlbum::poll(QPointer<RoleplayAlbum> album, Sleeper *sleeper, CancelToken token, CancelToken session)
{
    // Clears the album's handle only when it is still this run's.
    auto finish = [&album, &token] {
        if (album && album->m_pollTask && album->m_pollTask->token() == token)
            album->setPollTask(std::nullopt);
    };
    for (int pass = 0;; ++pass) {
        try {
            QCoro::Task<> nap = sleeper->sleep(pollInterval, token);
            co_await std::move(nap);
        } catch (const Cancelled &) {
            // Not an exit by itself: the check below decides.
        }
        // A cancelled run leaves the handle alone; the session callback that cancels it clears the
        // handle itself.
        if (!album || token.isCancelled())
            co_return;
        // The ids are copied first, because the list can change during each wait below.
        QStringList pending;
        for (const RoleplayPortrait &portrait : album->portraits())
            if (portrait.status == RoleplayPortrait::Status::pending)
                pending << portrait.id;
        // Giving up the handle here lets the next load or generation start a fresh poll.
        if (pending.isEmpty()) {
            finish();
            co_return;
        }
        AccountSession &account = album->m_account;
        for (const QString &id : std::as_const(pending)) {
            std::function<QCoro::Task<RoleplayPortrait>(QString)> fetch = [id, session](QString token) {
                // Checked right before the request is made, so a token obtained after the session
                // ended is not used for this picture.
                session.throwIfCancelled();
                return RoleplayPortraitRoutes::fetch(id, std::move(token));
            };
            QCoro::Task<RoleplayPortrait> request = account.authorizedRequest<RoleplayPortrait>(fetch);
            std::optional<RoleplayPortrait> fetched;
            try {
                fetched = co_await std::move(request);
            } catch (...) {
                // A failed fetch is tried again in the next pass, without a word.
            }
            if (!album || token.isCancelled())
                co_return;
            // The picture may have been deleted while its fetch was under way. Without this test
            // upsert would not find the id and would put the picture back at the front.
            if (fetched && !album->m_removedIDs.contains(fetched->id))
                album->upsert(*fetched);
        }
        // The limit is tested after the fetches, so the last pass still asks. With 120 passes of
        // 3000 ms the sleeps add up to 360 seconds, or six minutes, plus the request times.
        // Pictures still pending then keep that status until a later load or generation starts
        // polling again.
        if (pass == pollPasses - 1) {
            finish();
            co_return;
        }
    }
}

// --- deletion

QCoro::Task<> RoleplayAlbum::deletePortrait(RoleplayPortrait portrait)
{
    const QString id = portrait.id;
    QPointer<RoleplayAlbum> self(this);
    // The delete call yields no value, so true stands in as the result that
    // authorizedRequest<bool> returns.
    std::function<QCoro::Task<bool>(QString)> remove = [id](QString token) -> QCoro::Task<bool> {
        QString named = id;
        QCoro::Task<> request = RoleplayAPI::deletePortrait(std::move(named), std::move(token));
        co_await std::move(request);
        co_return true;
    };
    QCoro::Task<bool> request = m_account.authorizedRequest<bool>(remove);
    try {
        co_await std::move(request);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        // The service comes first: when it refuses, the list, the file and the other albums are
        // left untouched.
        co_return;
    }
    if (!self)
        co_return;
    removePortrait(id);
    RoleplayPortraits::removeFile(id);
    m_store.removePortrait(id, m_scope);
}

void RoleplayAlbum::removePortrait(const QString &id)
{
    // Remembered even when the list does not hold the id, and before the signal goes out, so a
    // fetch already under way is dropped when it answers.
    m_removedIDs.insert(id);
    if (m_portraits->removeID(id))
        emit portraitsChanged();
}

// --- derived values

QList<RoleplayPortrait> RoleplayAlbum::readyPortraits() const
{
    QList<RoleplayPortrait> ready;
    for (const RoleplayPortrait &portrait : portraits())
        if (portrait.status == RoleplayPortrait::Status::ready)
            ready << portrait;
    return ready;
}

bool RoleplayAlbum::hasPendingPortraits() const
{
    // portraits() returns a reference to the model's list, so both iterators belong to the same
    // list; with a returned copy they would not.
    return std::any_of(portraits().begin(), portraits().end(),
                       [](const RoleplayPortrait &p) { return p.status == RoleplayPortrait::Status::pending; });
}

QList<RoleplayPortrait> RoleplayAlbum::scenes() const
{
    QList<RoleplayPortrait> scenes;
    for (const RoleplayPortrait &portrait : portraits())
        if (portrait.kind == RoleplayPortrait::Kind::cg)
            scenes << portrait;
    return scenes;
}

std::optional<RoleplayPortrait> RoleplayAlbum::stagePortrait(const QString &participantID,
                                                             RoleplayAffection::Stage stage) const
{
    // These point into the model's own list, which does not change during this search; the result
    // is copied out.
    const RoleplayPortrait *ready = nullptr;
    const RoleplayPortrait *first = nullptr;
    for (const RoleplayPortrait &portrait : portraits()) {
        if (!isStageCandidate(portrait, participantID, stage))
            continue;
        // Pending wins at once, even over a ready picture seen earlier. For failed A, ready B,
        // pending C the result is C; without C it is B, and with A alone it is A.
        if (portrait.status == RoleplayPortrait::Status::pending)
            return portrait;
        if (!ready && portrait.status == RoleplayPortrait::Status::ready)
            ready = &portrait;
        if (!first)
            first = &portrait;
    }
    if (ready)
        return *ready;
    if (first)
        return *first;
    return std::nullopt;
}

int RoleplayAlbum::readyCount(const QString &participantID, RoleplayAffection::Stage stage) const
{
    return int(std::count_if(portraits().begin(), portraits().end(), [&](const RoleplayPortrait &portrait) {
        return isStageCandidate(portrait, participantID, stage) && portrait.status == RoleplayPortrait::Status::ready;
    }));
}

std::optional<RoleplayPortrait> RoleplayAlbum::portrait(const QString &id) const
{
    for (const RoleplayPortrait &portrait : portraits())
        if (portrait.id == id)
            return portrait;
    return std::nullopt;
}

// --- screen actions

void RoleplayAlbum::startLoad()
{
    // The run is detached and may begin after the album is gone, so it holds a guarded pointer and
    // checks it before calling load.
    QPointer<RoleplayAlbum> self(this);
    launchDetached([self](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> run = self->load();
        co_await std::move(run);
    }, QStringLiteral("roleplay album load"));
}

void RoleplayAlbum::startQuote(const RoleplayPortraitTarget &target)
{
    QPointer<RoleplayAlbum> self(this);
    launchDetached([self, target](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> run = self->requestQuote(target);
        co_await std::move(run);
    }, QStringLiteral("roleplay portrait quote"));
}

void RoleplayAlbum::confirm()
{
    if (!m_confirmation)
        return;
    // The presented confirmation goes to the generation even though taking it clears it here.
    const Confirmation confirmation = *m_confirmation;
    QPointer<RoleplayAlbum> self(this);
    launchDetached([self, confirmation](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> run = self->generate(confirmation);
        co_await std::move(run);
    }, QStringLiteral("roleplay portrait generation"));
}

void RoleplayAlbum::deleteByID(const QString &id)
{
    const std::optional<RoleplayPortrait> found = portrait(id);
    if (!found)
        return;
    // The run gets its own copy, so a list that changes before it starts does not alter which
    // picture is deleted.
    const RoleplayPortrait shown = *found;
    QPointer<RoleplayAlbum> self(this);
    launchDetached([self, shown](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> run = self->deletePortrait(shown);
        co_await std::move(run);
    }, QStringLiteral("roleplay portrait delete"));
}

} // namespace halvern
