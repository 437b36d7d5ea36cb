/*
 * Holds the story screen's own state and turns what the player does into operations of the story.
 * Signals of the story are folded into storyChanged and inputChanged, on which QML reads the
 * derived properties again. Longer operations, such as regenerating or continuing, run through
 * startStoryTask(); deleting and regenerating first store a candidate, which the confirm and
 * cancel calls clear. The start-up task is the one whose handle is kept, so that leaving the
 * screen can cancel it. The last known scroll position decides whether new text and new messages
 * pull the list to its end.
 */
#include "RoleplayChatView.h"

#include "RoleplayMessageListModel.h"
#include "RoleplayScrollFollow.h"
#include "RoleplayStoryToasts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvern {

RoleplayChatView::RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                                   Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_story(&story), m_store(store), m_models(std::move(models)), m_sleeper(sleeper)
{
    // Made before watchStory(), which connects to it. The list model also connects itself to the
    // story here, ahead of the screen, and Qt calls slots in the order of connection: when
    // storyChanged goes out for a signal both listen to, the rows are already up to date.
    m_messages = new RoleplayMessageListModel(story, this);
    m_toasts = new RoleplayStoryToasts(story, sleeper, this);
    watchStory();
}

RoleplayChatView::RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                                   QObject *parent)
    : RoleplayChatView(story, store, std::move(models), RealSleeper::shared(), parent)
{
}

// Ends the start-up work through disappear(). The flag is shared, so whoever holds a copy can
// still read it once the view is gone.
RoleplayChatView::~RoleplayChatView()
{
    *m_alive = false;
    disappear();
}

void RoleplayChatView::watchStory()
{
    RoleplayStory *story = m_story;
    // The list deduces one type for its elements, so a signal with other parameters cannot join it
    // and needs a connect of its own.
    for (auto signal : {&RoleplayStory::sessionChanged, &RoleplayStory::messagesChanged, &RoleplayStory::pendingChanged,
                        &RoleplayStory::isGeneratingChanged, &RoleplayStory::isPreparingChanged,
                        &RoleplayStory::errorMessageChanged, &RoleplayStory::costChanged,
                        &RoleplayStory::isLoadingChanged})
        connect(story, signal, this, &RoleplayChatView::storyChanged);
    connect(story, &RoleplayStory::isProxyRunningChanged, this, [this] {
        emit storyChanged();
        emit inputChanged();
        // After act-for-me's own next step: it sends a finished draft itself and empties it
        // first, so a hand-back run right away would copy a line that is about to be sent.
        QMetaObject::invokeMethod(this, &RoleplayChatView::onIsProxyRunningChanged, Qt::QueuedConnection);
    });
    connect(story, &RoleplayStory::proxyDraftChanged, this, &RoleplayChatView::inputChanged);
    // Queued, so the handler runs from the event loop after the code that emitted the signal has
    // returned. With the view as the receiver, Qt drops the call if the view is destroyed first.
    connect(story, &RoleplayStory::returnedDraftChanged, this, [this] {
        QMetaObject::invokeMethod(this, &RoleplayChatView::onReturnedDraftChanged, Qt::QueuedConnection);
    });
    // These three also lead to storyChanged above. The input bar's properties notify through
    // inputChanged instead, so without these lines they would not be read again when a turn starts
    // or ends.
    connect(story, &RoleplayStory::isGeneratingChanged, this, &RoleplayChatView::inputChanged);
    connect(story, &RoleplayStory::isPreparingChanged, this, &RoleplayChatView::inputChanged);
    connect(story, &RoleplayStory::sessionChanged, this, &RoleplayChatView::inputChanged);
    connect(m_messages, &RoleplayMessageListModel::lastContentChanged, this, &RoleplayChatView::onLastContentChanged);
    connect(m_messages, &RoleplayMessageListModel::visibleCountChanged, this, &RoleplayChatView::onVisibleCountChanged);
}

// --- state setters

void RoleplayChatView::setInput(const QString &text)
{
    // Unchanged text emits nothing, so a field that writes back what it was just given starts no
    // second round of updates.
    if (m_input == text)
        return;
    m_input = text;
    emit inputChanged();
}

void RoleplayChatView::setInputMode(RoleplayInputMode mode)
{
    if (m_inputMode == mode)
        return;
    m_inputMode = mode;
    emit inputModeChanged();
}

QString RoleplayChatView::inputModeRaw() const
{
    return RoleplayEnum::rawValue(m_inputMode);
}

void RoleplayChatView::setInputModeRaw(const QString &raw)
{
    // Text that names no mode leaves the current one in place and emits nothing.
    if (const auto mode = RoleplayEnum::fromRaw<RoleplayInputMode>(raw))
        setInputMode(*mode);
}

// The sheet flags share one signal, so a change of one makes QML read them all again. Opening a
// sheet does not close another: each setter touches its own flag.
#define HALVERN_SHEET_SETTER(setter, member)                                                                   \
    void RoleplayChatView::setter(bool shown)                                                                  \
    {                                                                                                          \
        if (member == shown)                                                                                   \
            return;                                                                                            \
        member = shown;                                                                                        \
        emit sheetsChanged();                                                                                  \
    }
HALVERN_SHEET_SETTER(setShowingOptions, m_showingOptions)
HALVERN_SHEET_SETTER(setShowingMemory, m_showingMemory)
HALVERN_SHEET_SETTER(setShowingAlbum, m_showingAlbum)
HALVERN_SHEET_SETTER(setShowingJoin, m_showingJoin)
#undef HALVERN_SHEET_SETTER

void RoleplayChatView::setInputFocused(bool focused)
{
    if (m_inputFocused == focused)
        return;
    m_inputFocused = focused;
    emit inputFocusedChanged();
}

void RoleplayChatView::setEditingMessage(const std::optional<RoleplayMessage> &message)
{
    // Compares the whole optional, so clearing what is already clear stays silent.
    if (m_editingMessage == message)
        return;
    m_editingMessage = message;
    emit editingChanged();
}

void RoleplayChatView::setDeleteCandidate(const std::optional<RoleplayMessage> &message)
{
    if (m_deleteCandidate == message)
        return;
    // A copy of the message, not a reference into the story's list, so the question stays about
    // the same line even if the list changes while it is open.
    m_deleteCandidate = message;
    emit candidatesChanged();
}

void RoleplayChatView::setRegenerateCandidate(const std::optional<RoleplayMessage> &message)
{
    if (m_regenerateCandidate == message)
        return;
    m_regenerateCandidate = message;
    emit candidatesChanged();
}



// --- frame actions

void RoleplayChatView::startStoryTask(const QString &name, std::function<QCoro::Task<>(RoleplayStory &)> work)
{
    // Guarded, as the story may be destroyed between this call and the start of the task. The same
    // delay means that `work` has to own what it captures: a reference to a local of the caller
    // would be dead by then.
    QPointer<RoleplayStory> story = m_story;
    launchDetached(
        [story, work = std::move(work)](CancelToken) -> QCoro::Task<> {
            if (!story)
                co_return;
            QCoro::Task<> running = work(*story);
            co_await std::move(running);
        },
        name);
}

void RoleplayChatView::appear()
{
    QPointer<RoleplayStory> story = m_story;
    QPointer<RoleplayChatView> self(this);
    // A plain pointer without a guard; it is used below only after the check that the view still
    // exists.
    RoleplayStore *store = &m_store;
    // Appearing again replaces a start-up that is still running. The older one notices the
    // cancelled token after its prepare() and stops before it touches the opening mark.
    if (m_startUp)
        m_startUp->cancel();
    m_startUp = launchDetached(
        [story, self, store](CancelToken cancel) -> QCoro::Task<> {
            if (!story)
                co_return;
            QCoro::Task<> preparing = story->prepare();
            co_await std::move(preparing);
            // The screen went meanwhile: its start-up ends here, the mark stays for the next one.
            if (!story || !self || cancel.isCancelled())
                co_return;
            // Only a story the store marked as just created, and only once: the mark goes even
            // when no opening is needed.
            if (!store->pendingOpenings.remove(story->sessionID()) || !story->needsOpening())
                co_return;
            // Nothing suspends between the checks above and this call, so the story and the view
            // are still there. The model is read after the load, when the session that may name
            // one has been prepared.
            QCoro::Task<> opening = story->writeOpening(self->model());
            co_await std::move(opening);
        },
        QStringLiteral("story screen start"));
}

// Can be called repeatedly: after the reset a second call finds no handle. The destructor relies
// on this when the screen has already gone away.
void RoleplayChatView::disappear()
{
    if (m_startUp)
        m_startUp->cancel();
    m_startUp.reset();
}

void RoleplayChatView::dismissError()
{
    if (m_story)
        m_story->setErrorMessage(std::nullopt);
}

void RoleplayChatView::copyAll()
{
    // Covers a destroyed story as well, so transcript() below needs no check of its own.
    if (!canCopyAll())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_story->transcript());
}

void RoleplayChatView::confirmDelete()
{
    if (m_deleteCandidate) {
        // Copied out because the candidate is cleared at the end of this method, while the task
        // may still need the message.
        const RoleplayMessage message = *m_deleteCandidate;
        startStoryTask(QStringLiteral("story delete from here"), [message](RoleplayStory &story) -> QCoro::Task<> {
            // deleteFrom() yields a bool and startStoryTask() takes work without a result, hence
            // the small coroutine that awaits it and drops the value.
            QCoro::Task<bool> deleting = story.deleteFrom(message);
            co_await std::move(deleting);
        });
    }
    setDeleteCandidate(std::nullopt);
}

void RoleplayChatView::cancelDelete()
{
    setDeleteCandidate(std::nullopt);
}

void RoleplayChatView::confirmRegenerate()
{
    if (m_regenerateCandidate) {
        const RoleplayMessage message = *m_regenerateCandidate;
        QPointer<RoleplayChatView> self(this);
        // The model at the moment of confirming, for the case that the view is gone when the task
        // starts. While the view lives, its model is asked again at that point, so a switch made
        // in between counts.
        const QString fallback = model();
        startStoryTask(QStringLiteral("story regenerate"), [message, self, fallback](RoleplayStory &story) {
            return story.regenerate(message, self ? self->model() : fallback);
        });
    }
    setRegenerateCandidate(std::nullopt);
}

void RoleplayChatView::cancelRegenerate()
{
    setRegenerateCandidate(std::nullopt);
}

// --- lookups

std::optional<RoleplayMessage> RoleplayChatView::findMessage(const QString &messageID) const
{
    if (!m_story)
        return std::nullopt;
    // Settled messages are searched before pending ones, so an id present in both gives the
    // settled line. The result is a copy and outlives later changes of the lists.
    for (const QList<RoleplayMessage> *list : {&m_story->messages(), &m_story->pending()})
        for (const RoleplayMessage &message : *list)
            if (message.id() == messageID)
                return message;
    return std::nullopt;
}

std::optional<RoleplayParticipant> RoleplayChatView::participantByID(const QString &participantID) const
{
    for (const RoleplayParticipant &participant : RoleplaySession::participants(configuration()))
        if (participant.id() == participantID)
            return participant;
    return std::nullopt;
}

// --- message list actions

void RoleplayChatView::tapAvatar(const QString &messageID)
{
    const std::optional<RoleplayMessage> message = findMessage(messageID);
    // An id that is no longer found clears the participant instead of leaving the previous one.
    // The signal goes out in either case, so a second tap on the same avatar is noticed too.
    m_infoParticipant = message ? RoleplayMessageListModel::participantFor(*message, configuration()) : std::nullopt;
    emit sheetsChanged();
}

void RoleplayChatView::requestRegenerate(const QString &messageID)
{
    // An unknown id gives an empty candidate, which also withdraws a question still open for
    // another message.
    setRegenerateCandidate(findMessage(messageID));
}

void RoleplayChatView::requestDeleteFromHere(const QString &messageID)
{
    setDeleteCandidate(findMessage(messageID));
}

void RoleplayChatView::editAndResend(const QString &messageID)
{
    if (const std::optional<RoleplayMessage> message = findMessage(messageID))
        beginEditing(*message);
}

void RoleplayChatView::showAlternative(const QString &messageID, int index)
{
    const std::optional<RoleplayMessage> message = findMessage(messageID);
    if (!message)
        return;
    // The task gets its own copy, since the lists may have changed by the time it runs.
    const RoleplayMessage chosen = *message;
    startStoryTask(QStringLiteral("story alternative"),
                   [chosen, index](RoleplayStory &story) { return story.selectAlternative(chosen, index); });
}

void RoleplayChatView::writeOpening()
{
    QPointer<RoleplayChatView> self(this);
    // Same pattern as in confirmRegenerate(): the live view's model first, this one if the view
    // has gone.
    const QString fallback = model();
    startStoryTask(QStringLiteral("story opening"), [self, fallback](RoleplayStory &story) {
        return story.writeOpening(self ? self->model() : fallback);
    });
}

void RoleplayChatView::retryReply()
{
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story retry reply"), [self, fallback](RoleplayStory &story) {
        return story.requestReply(self ? self->model() : fallback);
    });
}

void RoleplayChatView::continueStory()
{
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story continue"), [self, fallback](RoleplayStory &story) {
        return story.continueStory(self ? self->model() : fallback);
    });
}

// --- scrolling

void RoleplayChatView::updateScrollGeometry(double contentHeight, double contentY, double viewportHeight)
{
    const bool near = RoleplayScrollFollow::isNearBottom(contentHeight, contentY, viewportHeight);
    // Geometry arrives with every small scroll step; the signal goes out only when the answer
    // flips.
    if (near == m_isNearBottom)
        return;
    m_isNearBottom = near;
    emit isNearBottomChanged();
}

void RoleplayChatView::onLastContentChanged()
{
    // Streamed pieces follow each other quickly, so the list jumps to its end without animation; a
    // new message scrolls there animated.
    if (RoleplayScrollFollow::followsStreamedText(m_isNearBottom))
        emit scrollToBottomRequested(false);
}

void RoleplayChatView::onVisibleCountChanged()
{
    // The count also changes when lines are removed, so this runs after a delete as well. Besides
    // the position, the rule is told whether the last visible line is the player's own.
    if (RoleplayScrollFollow::followsNewMessage(m_isNearBottom, m_messages->lastVisibleIsPlayerLine()))
        emit scrollToBottomRequested(true);
}

} // namespace halvern
