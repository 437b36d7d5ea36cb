// Reworking what a story holds: regenerate a line (its earlier texts kept as alternatives),
// show another alternative, and delete from a message on.

#include "roleplay/store/RoleplayStory.h"

#include "account/AccountSession.h"
#include "platform/errors/LocalizedError.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/engine/RoleplayFailures.h"
#include "roleplay/engine/RoleplayTurnBodies.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSet>

namespace halvern {

using RoleplayFailures::isCancellation;

namespace {

// Upper bound for the list regenerate() saves, counting the new text.
constexpr qsizetype maxAlternatives = 50;


// The message's texts so far: its content first, then its alternatives, without empty texts
// and without repeats (each at its first place).
QStringList earlierTexts(const RoleplayMessage &message)
{
    QStringList texts;
    // Content "B" with alternatives "A", "B" and an empty text gives "B", "A". The text on show
    // therefore leads whenever it is not empty, and restoreLine() relies on that to bring it back.
    const QStringList candidates = QStringList{message.content()} + message.alternatives();
    for (const QString &text : candidates)
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    return texts;
}

} // namespace

// Runs one request and returns its failure as a value instead of throwing, so callers can go on to
// await other work. The answer's content is dropped; a null failure means success.
QCoro::Task<RoleplayStory::CallOutcome> RoleplayStory::authorizedCall(QString prefix, QString id, QString suffix,
                                                                       QByteArray method, JSONObject body)
{
    const Hold hold(*this);
    try {
        // An id that names no record fails here, as this call's failure.
        const QString path = prefix + RoleplayAPI::idSegment(id) + suffix;
        std::function<QCoro::Task<JSONObject>(QString)> call = [path, method, body](QString token) {
            return RoleplayAPI::request(path, method, body, std::move(token));
        };
        QCoro::Task<JSONObject> running = account().authorizedRequest<JSONObject>(guarded(std::move(call)));
        co_await std::move(running);
    } catch (...) {
        co_return CallOutcome{std::current_exception()};
    }
    co_return CallOutcome{};
}

// Accepts a null failure, so callers can pass an outcome on without testing it. A cancellation
// shows nothing.
void RoleplayStory::showFailure(std::exception_ptr failure)
{
    if (failure && !isCancellation(failure))
        setErrorMessage(describeError(failure));
}

// For operations that have called setPreparing(true). When it returns true the preparing state is
// already cleared and the caller must return at once; a cancellation also ends the operation, only
// without a message.
bool RoleplayStory::endedPreparation(std::exception_ptr failure)
{
    if (!failure)
        return false;
    showFailure(failure);
    setPreparing(false);
    return true;
}

// Outside story mode the order matters: remember the old texts, delete the message, reload, run a
// turn for the same speaker, then attach the old texts to the new line or post the old line again.
// Messages with a local id are refused before any request.
QCoro::Task<> RoleplayStory::regenerate(RoleplayMessage message, QString model)
{
    const Hold hold(*this);
    if (isBusy() || RoleplayLocalMessages::isLocalID(message.id()))
        co_return;
    // Stays set through the delete, the reloads and the turn, so each return below has to clear
    // it. runTurn() can still start because it tests m_isGenerating, not isBusy().
    setPreparing(true);
    const JSONObject config = configuration();

    // In story mode the service truncates the turn and the director body starts a new one. No
    // earlier texts are kept on this path.
    if (RoleplaySession::isStoryMode(config)) {
        QCoro::Task<CallOutcome> truncating =
            authorizedCall(QStringLiteral("sessions/"), m_sessionID, QStringLiteral("/truncate-turn"), "POST",
                           JSONObject{{"messageId", message.id().toStdString()}});
        const std::exception_ptr failure = (co_await std::move(truncating)).failure;
        if (endedPreparation(failure))
            co_return;
        QCoro::Task<> reloading = load(false);
        co_await std::move(reloading);
        QCoro::Task<bool> turn = runTurn(directorConfig(model), std::nullopt, QString(), true);
        co_await std::move(turn);
        setPreparing(false);
        co_return;
    }

    // The parameter is a copy, so its texts and speaker outlive the delete and the reload that
    // replaces the rows.
    const QStringList earlier = earlierTexts(message);
    const QString speaker = message.characterName();
    std::optional<RoleplayParticipant> participant;
    // The speaker is matched by name, and the first match wins. Without a match the turn still
    // runs, with the speaker's name on the placeholder and an empty participant id.
    for (const RoleplayParticipant &candidate : RoleplaySession::participants(config))
        if (candidate.name() == speaker) {
            participant = candidate;
            break;
        }

    QCoro::Task<CallOutcome> deleting =
        authorizedCall(QStringLiteral("messages/"), message.id(), QString(), "DELETE", JSONObject::object());
    const std::exception_ptr failure = (co_await std::move(deleting)).failure;
    if (endedPreparation(failure))
        co_return;
    QCoro::Task<> reloading = load(false);
    co_await std::move(reloading);
    // Taken after the reload and before the turn, so an id missing from this set belongs to a
    // message that arrived later. Without it, an older line by the same speaker could be mistaken
    // for the new one.
    QSet<QString> before;
    for (const RoleplayMessage &kept : std::as_const(m_messages))
        before.insert(kept.id());

    QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::regenerate(participant, model), speaker,
                                     participant ? participant->id() : QString(), true);
    co_await std::move(turn);
    // The story was let go of during the turn, so the old texts are neither saved nor posted
    // again.
    if (refusesWork()) {
        setPreparing(false);
        co_return;
    }

    std::optional<RoleplayMessage> fresh;
    // Searches from the end: if the speaker got two new lines, the later one receives the
    // alternatives.
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it)
        if (it->role() != QLatin1String("user") && it->characterName() == speaker && !before.contains(it->id())) {
            fresh = *it;
            break;
        }
    if (!earlier.isEmpty() && fresh && !fresh->content().isEmpty()) {
        // The new text goes first, so index 0 selects it: new "C" with earlier "B", "A" gives "C",
        // "B", "A". With 50 earlier texts the joined list has 51 entries and the last one is cut.
        const QStringList alternatives = (QStringList{fresh->content()} + earlier).mid(0, maxAlternatives);
        QCoro::Task<> saving = saveAlternatives(*fresh, alternatives);
        co_await std::move(saving);
    } else if (!earlier.isEmpty()) {
        // The turn failed, was stopped or wrote nothing for this speaker: the old line comes back.
        QCoro::Task<> restoring = restoreLine(earlier, participant);
        co_await std::move(restoring);
    }
    setPreparing(false);
}

// Expects the message's current content at the front of the list, since both the request and the
// row get index 0.
QCoro::Task<> RoleplayStory::saveAlternatives(RoleplayMessage message, QStringList alternatives)
{
    const Hold hold(*this);
    JSONObject body = JSONObject::object();
    setStringArray(alternatives, "alternatives", body);
    body["alternativeIndex"] = 0;
    // The service keeps the list or not; the screen shows it either way.
    QCoro::Task<CallOutcome> saving =
        authorizedCall(QStringLiteral("messages/"), message.id(), QString(), "PATCH", std::move(body));
    co_await std::move(saving);
    // The row is looked up by id after the request, because rows may have moved or gone while it
    // ran. If the message is no longer there, nothing changes.
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).id() != message.id())
            continue;
        RoleplayMessage changed = m_messages.at(row);
        setStringArray(alternatives, "alternatives", changed.raw);
        changed.raw["alternativeIndex"] = 0;
        replaceRow(RowList::messages, row, std::move(changed));
        break;
    }
}

// Posts the first text as a new message, then patches the whole list onto the id the service
// returned. The list must not be empty, which regenerate() checks before calling.
QCoro::Task<> RoleplayStory::restoreLine(QStringList texts, std::optional<RoleplayParticipant> participant)
{
    const Hold hold(*this);
    // The body of a story's opening line: the service names the speaker from the participant.
    JSONObject line = {{"role", "assistant"},
                       {"content", texts.first().toStdString()},
                       {"participantId", participant ? participant->id().toStdString() : std::string()}};
    std::optional<RoleplayMessage> restored;
    std::exception_ptr failure;
    try {
        const QString path = QStringLiteral("sessions/") + RoleplayAPI::idSegment(m_sessionID) + QStringLiteral("/messages");
        std::function<QCoro::Task<JSONObject>(QString)> post = [path, line](QString token) {
            return RoleplayAPI::request(path, "POST", line, std::move(token));
        };
        QCoro::Task<JSONObject> posting = account().authorizedRequest<JSONObject>(guarded(std::move(post)));
        const JSONObject answer = co_await std::move(posting);
        restored = RoleplayMessage(RoleplayAPI::requiredObject(answer, "message"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Without a stored message there is no id to attach the alternatives to, so the work ends
    // here.
    if (failure) {
        showFailure(failure);
        co_return;
    }
    JSONObject body = JSONObject::object();
    setStringArray(texts, "alternatives", body);
    body["alternativeIndex"] = 0;
    QCoro::Task<CallOutcome> saving =
        authorizedCall(QStringLiteral("messages/"), restored->id(), QString(), "PATCH", std::move(body));
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    // A failed save is shown but does not stop the reload: the line itself is already stored and
    // has to appear in the story.
    showFailure(saveFailure);
    QCoro::Task<> reloading = load(false);
    co_await std::move(reloading);
}

// Shows the chosen text at once and saves it afterwards, undoing the change if the save fails. An
// index outside the list is ignored: with three alternatives, 0 to 2 are accepted.
QCoro::Task<> RoleplayStory::selectAlternative(RoleplayMessage message, qint64 index)
{
    const Hold hold(*this);
    const QStringList alternatives = message.alternatives();
    if (index < 0 || index >= alternatives.size())
        co_return;
    const QString id = message.id();
    // Called again after the save, since a row number found before the wait may no longer fit. The
    // captured id lives in the coroutine's frame and so stays valid across the wait.
    auto rowOf = [this, &id] {
        for (int row = 0; row < m_messages.size(); ++row)
            if (m_messages.at(row).id() == id)
                return row;
        return -1;
    };
    const int row = rowOf();
    if (row < 0)
        co_return;
    // Two copies are kept for the failure case: this one to put back, and written to recognise
    // whether the row is still the one set here.
    const RoleplayMessage before = m_messages.at(row);
    RoleplayMessage chosen = before;
    chosen.raw["alternativeIndex"] = index;
    chosen.raw["content"] = alternatives.at(index).toStdString();
    const RoleplayMessage written = chosen;
    replaceRow(RowList::messages, row, std::move(chosen));

    JSONObject body = JSONObject::object();
    setStringArray(alternatives, "alternatives", body);
    body["alternativeIndex"] = index;
    body["content"] = alternatives.at(index).toStdString();
    QCoro::Task<CallOutcome> saving =
        authorizedCall(QStringLiteral("messages/"), id, QString(), "PATCH", std::move(body));
    const std::exception_ptr failure = (co_await std::move(saving)).failure;
    if (!failure)
        co_return;
    // Put the line back only while it still shows this selection: a later selection or a
    // reload meanwhile is newer than the copy.
    const int now = rowOf();
    if (now >= 0 && m_messages.at(now) == written)
        replaceRow(RowList::messages, now, before);
    // A cancelled save can put the old row back too, but shows no message.
    showFailure(failure);
}

// Names only the first message in the request and takes the remaining list from the reload instead
// of removing rows itself. Returns false when the story is busy, the id is local or the delete
// fails.
QCoro::Task<bool> RoleplayStory::deleteFrom(RoleplayMessage message)
{
    const Hold hold(*this);
    if (isBusy() || RoleplayLocalMessages::isLocalID(message.id()))
        co_return false;
    setPreparing(true);
    QCoro::Task<CallOutcome> deleting =
        authorizedCall(QStringLiteral("messages/"), message.id(), QString(), "DELETE", JSONObject::object());
    const std::exception_ptr failure = (co_await std::move(deleting)).failure;
    if (endedPreparation(failure))
        co_return false;
    QCoro::Task<> reloading = load(false);
    co_await std::move(reloading);
    // Cleared only after the reload, so the story counts as preparing while the old rows are still
    // on show.
    setPreparing(false);
    co_return true;
}

} // namespace halvern
