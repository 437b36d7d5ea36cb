// The input bar of the story screen: speaker strip, mode chips, model menu, act-for-me, send,
// stop and the editing of an earlier player line.
#include "RoleplayChatView.h"

#include "RoleplayMessageListModel.h"

#include "account/AccountSession.h"
#include "platform/async/TaskHandle.h"
#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

namespace halvern {

namespace {

bool isPlayerLine(const RoleplayMessage &message)
{
    return message.role() == QLatin1String("user");
}

} // namespace

// While the proxy runs, the field shows the story's draft and m_input stays untouched behind it.
// The story pointer is used unchecked there, so isProxyRunning() must be true only while a story
// exists.
QString RoleplayChatView::inputText() const
{
    return isProxyRunning() ? m_story->proxyDraft() : m_input;
}

// Edits are dropped while the proxy runs, because the text on screen is then the draft. Storing it
// in m_input would make the field count as filled, and onIsProxyRunningChanged would discard the
// finished draft.
void RoleplayChatView::editInput(const QString &text)
{
    if (isProxyRunning())
        return;
    setInput(text);
}

// A field holding only spaces blocks both actions: this one wants it empty, and sendInput finds
// nothing left after trimming.
bool RoleplayChatView::canActForMe() const
{
    // Any character counts, a space too: act-for-me writes only into an empty field.
    return !isBusy() && m_input.isEmpty() && RoleplaySession::userParticipant(configuration()).has_value();
}

bool RoleplayChatView::showsSpeakerStrip() const
{
    return !RoleplaySession::characterParticipants(configuration()).isEmpty();
}

// Builds the strip with the narrator first and then the cast in the order of
// orderedParticipants(). A chip carries either a titleKey to look up (narrator) or a finished
// title (cast), with the other one empty. The narrator's empty participantID is what speak() takes
// as "no participant".
QVariantList RoleplayChatView::speakerChips() const
{
    QVariantList chips;
    chips.append(QVariantMap{{"participantID", QString()},
                             {"name", QStringLiteral("旁白")},
                             {"avatar", QString()},
                             {"titleKey", QStringLiteral("roleplay.narrator")},
                             {"title", QString()},
                             {"isAway", false},
                             {"affection", QVariant()},
                             {"isNarrator", true}});
    const QHash<QString, QString> absent = absentParticipants();
    const QHash<QString, qint64> values = affectionValues();
    for (const RoleplayParticipant &participant : orderedParticipants()) {
        const QString id = participant.id();
        const bool away = absent.contains(id);
        // A participant without a recorded value gets an invalid QVariant, so the view can tell
        // "no affection" from an affection of 0.
        chips.append(QVariantMap{{"participantID", id},
                                 {"name", participant.name()},
                                 {"avatar", participant.avatar()},
                                 {"titleKey", QString()},
                                 {"title", participant.name()},
                                 {"isAway", away},
                                 {"affection", values.contains(id) ? QVariant(int(values.value(id))) : QVariant()},
                                 {"isNarrator", false}});
    }
    return chips;
}

QString RoleplayChatView::characterModeTitle() const
{
    // Empty means the localised "roleplay.chat.mode.character", which the view looks up.
    const std::optional<RoleplayParticipant> player = RoleplaySession::userParticipant(configuration());
    return player ? player->name() : QString();
}

QString RoleplayChatView::placeholderKey() const
{
    return m_inputMode == RoleplayInputMode::director ? QStringLiteral("roleplay.chat.placeholder.director")
                                                      : QStringLiteral("roleplay.chat.placeholder.character");
}

// An empty ID asks for the narrator and leaves participant unset. An ID that is unknown or belongs
// to someone absent starts no task.
void RoleplayChatView::speak(const QString &participantID)
{
    std::optional<RoleplayParticipant> participant;
    if (!participantID.isEmpty()) {
        participant = participantByID(participantID);
        if (!participant || absentParticipants().contains(participantID))
            return;
    }
    QPointer<RoleplayChatView> self(this);
    // Read now as a substitute: the lambda asks the view for its model when it runs, and uses this
    // copy only if the view is gone by then.
    const QString fallback = model();
    startStoryTask(QStringLiteral("story speak"), [participant, self, fallback](RoleplayStory &story) {
        return story.speak(participant, self ? self->model() : fallback);
    });
}

void RoleplayChatView::selectModel(const QString &modelID)
{
    QPointer<RoleplayStory> story = m_story;
    // The store is held by plain pointer and must outlive the detached run, whereas the story may
    // go at any time and is guarded.
    RoleplayStore *store = &m_store;
    const JSONObject fields{{"model", modelID.toStdString()}};
    launchDetached(
        [story, store, fields](CancelToken) -> QCoro::Task<> {
            if (!story)
                co_return;
            try {
                QCoro::Task<RoleplaySession> sending = updateStorySession(*store, story, story->sessionID(), fields);
                co_await std::move(sending);
            } catch (...) {
                // A model that could not be stored stays as it was, without a word.
            }
        },
        QStringLiteral("story model change"));
}

void RoleplayChatView::actForMe()
{
    if (!canActForMe())
        return;
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story act for me"), [self, fallback](RoleplayStory &story) {
        return story.actForMe(self ? self->model() : fallback);
    });
}

// Takes the trimmed text out of the field first and sends it in a detached run, which puts it back
// if the story does not accept it. When an earlier line is being edited, that line is deleted
// before the new text is sent.
void RoleplayChatView::sendInput()
{
    const QString text = m_input.trimmed();
    if (text.isEmpty() || !m_story || m_story->isBusy())
        return;
    setInput(QString());
    // Mode and edited message are copied before the run starts, so later changes in the view do
    // not affect this send. The message has to be copied before the next statement clears it.
    const RoleplayInputMode mode = m_inputMode;
    const std::optional<RoleplayMessage> editing = m_editingMessage;
    setEditingMessage(std::nullopt);

    QPointer<RoleplayChatView> self(this);
    QPointer<RoleplayStory> story = m_story;
    const QString fallback = model();
    launchDetached(
        [self, story, text, mode, editing, fallback](CancelToken) -> QCoro::Task<> {
            if (!story)
                co_return;
            if (editing) {
                const QString editedID = editing->id();
                // This reference into the story's list is used only up to the search below, never
                // after a wait, during which the list could change.
                const QList<RoleplayMessage> &committed = story->messages();
                const bool stillThere = std::any_of(committed.cbegin(), committed.cend(),
                                                    [&editedID](const RoleplayMessage &m) { return m.id() == editedID; });
                // If the edited line has already left the story, there is nothing to delete and
                // the text goes out as an ordinary new line.
                if (stillThere) {
                    QCoro::Task<bool> deleting = story->deleteFrom(*editing);
                    const bool deleted = co_await std::move(deleting);
                    if (!deleted) {
                        // Nothing is sent: the line and its banner come back.
                        if (self) {
                            // Text typed during the wait wins over the text being returned.
                            if (self->m_input.isEmpty())
                                self->setInput(text);
                            self->setEditingMessage(editing);
                        }
                        co_return;
                    }
                }
            }
            // The story may have been destroyed while the deletion was awaited, so the guard is
            // tested again.
            if (!story)
                co_return;
            QCoro::Task<bool> sending = story->send(text, mode, self ? self->model() : fallback, false);
            const bool sent = co_await std::move(sending);
            // Only the text returns here, not the editing state: an edited line is no longer in
            // the story at this point. The text comes back trimmed, so "  hi " returns as "hi".
            if (!sent && self && self->m_input.isEmpty())
                self->setInput(text);
        },
        QStringLiteral("story send"));
}

// Only requests cancellation. The field and the editing state are left alone, and nothing happens
// when no task is running.
void RoleplayChatView::stopTurn()
{
    if (m_story && m_story->task())
        m_story->task()->cancel();
}

// Loads a player line into the field, replacing what was there. The line itself stays in the story
// until sendInput deletes it, so cancelling costs nothing but the edited text.
void RoleplayChatView::beginEditing(const RoleplayMessage &message)
{
    if (!isPlayerLine(message) || isBusy())
        return;
    setEditingMessage(message);
    // Any stored mode other than director, including none, is edited as character.
    setInputMode(message.inputMode() == RoleplayInputMode::director ? RoleplayInputMode::director
                                                                    : RoleplayInputMode::character);
    setInput(message.content());
    setInputFocused(true);
}

void RoleplayChatView::cancelEditing()
{
    setEditingMessage(std::nullopt);
    setInput(QString());
}

// --- hand-backs into the input

void RoleplayChatView::onIsProxyRunningChanged()
{
    // Hands the draft over only once the proxy has stopped; until then inputText() shows it
    // straight from the story.
    if (!m_story || m_story->isProxyRunning() || m_story->proxyDraft().isEmpty())
        return;
    if (m_input.isEmpty())
        setInput(m_story->proxyDraft());
    // Cleared even when the field was occupied and the draft was not taken, so an old draft cannot
    // turn up after a later run. It must follow the copy above.
    m_story->setProxyDraft(QString());
}

void RoleplayChatView::onReturnedDraftChanged()
{
    if (!m_story || !m_story->returnedDraft())
        return;
    if (m_input.isEmpty())
        setInput(*m_story->returnedDraft());
    // Clearing may trigger this handler again; the check at the top then ends that call.
    m_story->setReturnedDraft(std::nullopt);
}

} // namespace halvern
