/*
 * Creates the objects behind the story screen's sheets and carries out the changes made in them.
 * The factories return null without a story; the views they build belong to the QML engine, while
 * albums come from the store. The participant card receives a snapshot of its data plus callbacks
 * that read the current state through guarded pointers. A nickname save waits for the story to be
 * idle and then writes the whole roleplay configuration through the store, whereas a presence
 * change is passed to the story itself.
 */
#include "RoleplayChatView.h"

#include "roleplay/RoleplayAffection.h"
#include "roleplay/setup/RoleplayOptionsView.h"
#include "roleplay/sheets/RoleplayJoinCharacterView.h"
#include "roleplay/sheets/RoleplayMemoryView.h"
#include "roleplay/sheets/RoleplayParticipantInfo.h"
#include "roleplay/store/RoleplaySessionUpdate.h"

#include <QQmlEngine>

// The sheets the story screen opens (options, memory, joining, the album, a participant's card)
// and the nickname and presence changes made from them.
namespace halvern {

// The participant is cleared before the signal, so listeners already find the sheet closed.
// Closing twice signals once.
void RoleplayChatView::closeParticipantInfo()
{
    if (!m_infoParticipant)
        return;
    m_infoParticipant.reset();
    emit sheetsChanged();
}

RoleplayOptionsView *RoleplayChatView::makeOptionsView()
{
    if (!m_story)
        return nullptr;
    auto *options = new RoleplayOptionsView(*m_story, m_store, m_models);
    // No pointer to the new object is kept here, so the engine may collect it once QML lets go of
    // it.
    QQmlEngine::setObjectOwnership(options, QQmlEngine::JavaScriptOwnership);
    return options;
}

RoleplayMemoryView *RoleplayChatView::makeMemoryView()
{
    if (!m_story)
        return nullptr;
    auto *memory = new RoleplayMemoryView(*m_story, m_store);
    QQmlEngine::setObjectOwnership(memory, QQmlEngine::JavaScriptOwnership);
    return memory;
}

RoleplayJoinCharacterView *RoleplayChatView::makeJoinView()
{
    if (!m_story)
        return nullptr;
    auto *join = new RoleplayJoinCharacterView(*m_story, m_store);
    QQmlEngine::setObjectOwnership(join, QQmlEngine::JavaScriptOwnership);
    return join;
}

// Ownership is not handed to QML here, unlike with the views above, because the album is obtained
// from the store and not created for the caller.
RoleplayAlbum *RoleplayChatView::sessionAlbum()
{
    return m_story ? m_store.album(RoleplayAlbumScope::session(m_story->sessionID())) : nullptr;
}

// Gathers what the card shows for the chosen participant and wires its actions back to this view.
// The player's own card gets no album and takes neither nickname nor presence changes.
RoleplayParticipantInfo *RoleplayChatView::makeParticipantInfo()
{
    if (!m_story || !m_infoParticipant)
        return nullptr;
    // A copy, since closeParticipantInfo() may clear the member while the callbacks below are
    // still in use.
    const RoleplayParticipant participant = *m_infoParticipant;
    const QString id = participant.id();
    const bool character = !participant.isUser();
    RoleplayParticipantInfo::Inputs inputs{participant};
    if (const QHash<QString, qint64> values = affectionValues(); values.contains(id))
        inputs.affection = int(values.value(id));
    if (character)
        inputs.album = m_store.album(RoleplayAlbumScope::session(m_story->sessionID()));
    inputs.sessionID = m_story->sessionID();
    // Goes through the whole message history and keeps one entry for each event of this
    // participant, in the order playedEvents returns them.
    for (const RoleplayStageEvent &event : RoleplayAffection::playedEvents(configuration(), m_story->messages()))
        if (event.participantID == id)
            inputs.playedEvents.append(RoleplayAffection::rawValue(event.stage));
    inputs.nickname = RoleplaySession::nickname(configuration(), id);
    inputs.takesNickname = character;
    inputs.takesPresence = character;
    // Absence is decided by the key, not by the text, so someone away with an empty reason still
    // counts as absent.
    if (const QHash<QString, QString> away = absentParticipants(); away.contains(id))
        inputs.absentReason = away.value(id);
    inputs.isBusy = isBusy();
    QPointer<RoleplayChatView> view(this);
    inputs.changePresence = [view, participant](bool leave, QString reason) -> QCoro::Task<bool> {
        // Copied into the run before it waits: the sheet holding this function may go meanwhile.
        const QPointer<RoleplayChatView> screen = view;
        const RoleplayParticipant who = participant;
        if (!screen)
            co_return false;
        QCoro::Task<bool> changing = screen->changePresence(who, leave, reason);
        co_return co_await std::move(changing);
    };
    // Looks the reason up at the moment of the call, whereas absentReason above is fixed when the
    // card is made. Nothing is returned for someone present or when the view is gone.
    inputs.currentAbsentReason = [view, id]() -> std::optional<QString> {
        if (!view)
            return std::nullopt;
        const QHash<QString, QString> away = view->absentParticipants();
        return away.contains(id) ? std::optional(away.value(id)) : std::nullopt;
    };
    inputs.storyBusy = [view] { return view && view->isBusy(); };
    auto *info = new RoleplayParticipantInfo(std::move(inputs), m_store);
    // The isBusy value in the inputs is a snapshot, so these signals tell the card when to
    // refresh. With info as the receiver, the connections end when the card is destroyed.
    if (m_story)
        for (auto signal : {&RoleplayStory::isGeneratingChanged, &RoleplayStory::isProxyRunningChanged,
                            &RoleplayStory::isPreparingChanged})
            connect(m_story, signal, info, &RoleplayParticipantInfo::refreshPresence);
    QQmlEngine::setObjectOwnership(info, QQmlEngine::JavaScriptOwnership);
    QPointer<RoleplayChatView> self(this);
    // Only the ID is captured, so the participant is looked up anew when the nickname is saved; if
    // no longer found, the save is dropped.
    connect(info, &RoleplayParticipantInfo::saveNickname, this, [self, id](const QString &nickname) {
        if (self)
            self->saveNicknameFor(nickname, id);
    });
    return info;
}

void RoleplayChatView::saveNicknameFor(const QString &text, const QString &participantID)
{
    if (const std::optional<RoleplayParticipant> participant = participantByID(participantID))
        saveNickname(text, *participant);
}

// A missing nickname compares as empty, so clearing one that was never set sends nothing, and "
// Mira " over a stored "Mira" is no change either.
void RoleplayChatView::saveNickname(const QString &text, const RoleplayParticipant &participant)
{
    const QString trimmed = text.trimmed();
    const QString participantID = participant.id();
    if (RoleplaySession::nickname(configuration(), participantID).value_or(QString()) == trimmed)
        return;
    QPointer<RoleplayStory> story = m_story;
    // The run does not capture the view, so it can finish after the screen closes. Sleeper and
    // store are plain pointers and must outlive it.
    Sleeper *sleeper = &m_sleeper;
    RoleplayStore *store = &m_store;
    launchDetached(
        [story, sleeper, store, trimmed, participantID](CancelToken) -> QCoro::Task<> {
            // Checks again every idleCheckMs until the story is idle or gone. A failed sleep is
            // ignored and the loop goes on.
            while (story && story->isBusy()) {
                try {
                    QCoro::Task<> waiting = sleeper->sleep(std::chrono::milliseconds(idleCheckMs), CancelToken());
                    co_await std::move(waiting);
                } catch (...) {
                }
            }
            // Without a session record there is no stored cast to change: a configuration built
            // from an empty object would replace the story's cast and logs on the service.
            if (!story || !story->session())
                co_return;
            // Read after the wait, so changes made to the configuration by the turn just finished
            // are kept in what is written back.
            JSONObject config = story->session()->roleplayConfig();
            RoleplaySession::setNickname(trimmed, participantID, config);
            const JSONObject fields{{"roleplayConfig", config}};
            try {
                QCoro::Task<RoleplaySession> sending = updateStorySession(*store, story, story->sessionID(), fields);
                co_await std::move(sending);
            } catch (...) {
                // The story may have gone during the request, hence the check before reporting the
                // error on it.
                if (story)
                    story->setErrorMessage(describeError(std::current_exception()));
            }
        },
        QStringLiteral("story nickname save"));
}

// The parameters are taken by value because the coroutine needs them beyond its first wait, when a
// caller's references might be dead.
QCoro::Task<bool> RoleplayChatView::changePresence(RoleplayParticipant participant, bool leave, QString reason)
{
    // The story is copied into a local guard, so nothing of the view is touched once the wait
    // begins.
    QPointer<RoleplayStory> story = m_story;
    if (!story)
        co_return false;
    QCoro::Task<bool> changing = story->setPresence(participant, leave, reason);
    co_return co_await std::move(changing);
}

} // namespace halvern
