// Applying the story stream's events to the story: the lines still being written in `pending`,
// the committed lines in `messages`, the session's bookkeeping and the notices. Every change of
// a line is reported for that row alone, so the list on screen never resets per delta.

#include "roleplay/store/RoleplayStory.h"

#include "platform/async/TaskHandle.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/engine/RoleplayTurnBodies.h"
#include "roleplay/store/RoleplayStore.h"

#include <QPointer>

#include <algorithm>

namespace halvern {

namespace {

using namespace RoleplayStreamEvents;

// A missing or non-string role counts as not the user, so such a line is handled as a speaker's.
bool isUser(const RoleplayMessage &message)
{
    const auto it = message.raw.find("role");
    return it != message.raw.end() && it->is_string() && it->get_ref<const std::string &>() == "user";
}

// Missing or non-string content counts as empty too, which lets a speaker's start take the line
// over.
bool hasEmptyContent(const RoleplayMessage &message)
{
    const auto it = message.raw.find("content");
    return it == message.raw.end() || !it->is_string() || it->get_ref<const std::string &>().empty();
}

// A line without a participant id matches only the empty id.
bool participantIs(const RoleplayMessage &message, const std::string &participantID)
{
    const auto it = message.raw.find("participantId");
    if (it == message.raw.end() || !it->is_string())
        return participantID.empty();
    return it->get_ref<const std::string &>() == participantID;
}

// "storyMode" read in place: a delta must not copy the whole configuration.
bool storyModeOf(const std::optional<RoleplaySession> &session)
{
    if (!session)
        return false;
    const auto config = session->raw.find("roleplayConfig");
    if (config == session->raw.end() || !config->is_object())
        return false;
    // Only a JSON true counts; a missing flag or the text "true" leaves story mode off.
    const auto flag = config->find("storyMode");
    return flag != config->end() && flag->is_boolean() && flag->get<bool>();
}

} // namespace

void RoleplayStory::applyStreamEvent(const RoleplayStreamEvent &event, bool streamsText)
{
    // The payload's type picks the overload, so a new event type needs its own apply before this
    // compiles. Only the Delta handler uses streamsText.
    std::visit([&](const auto &payload) { apply(payload, streamsText); }, event.payload);
}

// These three events leave the story unchanged.
void RoleplayStory::apply(const Queue &, bool) {}
void RoleplayStory::apply(const ModelRequest &, bool) {}
void RoleplayStory::apply(const Aborted &, bool) {}

void RoleplayStory::apply(const ParticipantStart &event, bool)
{
    // The newest still-empty line of another speaker gives its place to this speaker.
    RoleplayMessage placeholder = RoleplayLocalMessages::placeholder(QString(), event.name, event.participantID);
    for (int row = int(m_pending.size()) - 1; row >= 0; --row) {
        const RoleplayMessage &message = m_pending.at(row);
        // A line that already has text is kept. With a user line and an empty line pending, the
        // start replaces row 1; if row 1 has text, the new line goes in at row 2.
        if (isUser(message) || !hasEmptyContent(message))
            continue;
        replaceRow(RowList::pending, row, std::move(placeholder));
        return;
    }
    insertRow(RowList::pending, int(m_pending.size()), std::move(placeholder));
}

void RoleplayStory::apply(const Delta &event, bool streamsText)
{
    // Without text streaming, deltas are ignored altogether and no row is created or changed.
    if (!streamsText)
        return;
    // A speaker's line already pending shows that this text has a place even in story mode.
    const bool anySpeaker = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                        [](const RoleplayMessage &message) { return !isUser(message); });
    // In story mode the text belongs to segments the service commits itself.
    if (storyModeOf(m_session) && !anySpeaker)
        return;
    const std::optional<std::string> wanted =
        event.participantID ? std::optional<std::string>(event.participantID->toStdString()) : std::nullopt;
    for (int row = int(m_pending.size()) - 1; row >= 0; --row) {
        const RoleplayMessage &message = m_pending.at(row);
        if (isUser(message))
            continue;
        // A delta that names nobody goes to the newest line that is not the user's.
        if (wanted && !participantIs(message, *wanted))
            continue;
        appendRowText(RowList::pending, row, event.text);
        return;
    }
    // No line fits, so the delta opens one with its own text; the name is empty because a delta
    // carries none.
    insertRow(RowList::pending, int(m_pending.size()),
              RoleplayLocalMessages::placeholder(event.text, QString(), event.participantID.value_or(QString())));
}

void RoleplayStory::apply(const ParticipantDone &event, bool)
{
    // The user's lines go first, so the committed list reads question, then answer. They are
    // committed even if no pending line belongs to this participant.
    commitPendingUserMessages();
    const std::string participant = event.participantID.toStdString();
    for (int row = int(m_pending.size()) - 1; row >= 0; --row) {
        const RoleplayMessage &message = m_pending.at(row);
        if (isUser(message) || !participantIs(message, participant))
            continue;
        // Copied before the removal, because message refers to an element of the list that
        // removeRow changes.
        RoleplayMessage finished = message;
        // The service's id lets a later StoryMerge find this line.
        finished.raw["id"] = event.messageID.toStdString();
        removeRow(RowList::pending, row, RowChange::committed);
        insertRow(RowList::messages, int(m_messages.size()), std::move(finished));
        return;
    }
}

void RoleplayStory::apply(const ParticipantError &event, bool)
{
    setErrorMessage(friendlyErrorText(event.message));
}

void RoleplayStory::apply(const StoryAppend &event, bool)
{
    // The segment arrives with its whole text, so any streamed lines are dropped rather than
    // committed. Going backwards keeps the rows still to visit at their old indexes.
    for (int row = int(m_pending.size()) - 1; row >= 0; --row)
        if (!isUser(m_pending.at(row)))
            removeRow(RowList::pending, row, RowChange::removed);
    commitPendingUserMessages();
    RoleplayMessage segment(JSONObject{{"id", event.messageID.toStdString()},
                                       {"role", "assistant"},
                                       {"content", event.content.toStdString()},
                                       {"characterName", event.characterName.toStdString()},
                                       {"participantId", event.participantID.toStdString()},
                                       {"createdAt", RoleplayLocalMessages::nowSeconds()}});
    insertRow(RowList::messages, int(m_messages.size()), std::move(segment));
}

void RoleplayStory::apply(const StoryMerge &event, bool)
{
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).id() != event.messageID)
            continue;
        RoleplayMessage merged = m_messages.at(row);
        // The event's text replaces the old content instead of being added to it; the line's other
        // fields stay. An unknown id changes nothing.
        merged.raw["content"] = event.content.toStdString();
        replaceRow(RowList::messages, row, std::move(merged));
        return;
    }
}

void RoleplayStory::apply(const SummaryUpdated &event, bool)
{
    changeSession([&](RoleplaySession &session) { session.raw["roleplaySummary"] = event.summary.toStdString(); });
}

void RoleplayStory::apply(const Affection &event, bool)
{
    changeSession([&](RoleplaySession &session) {
        // This is a copy, so the log entry reaches the session only through setRoleplayConfig.
        JSONObject config = session.roleplayConfig();
        RoleplaySession::appendAffectionLog(event.participantID, event.messageID, event.delta, config);
        session.setRoleplayConfig(std::move(config));
    });
    // The entry is logged above in any case; a delta of 0 within the same stage just shows no
    // notice. A delta of 0 with a new stage still does.
    if (event.delta == 0 && event.stage == event.previousStage)
        return;
    AffectionNotice notice;
    notice.name = event.name;
    notice.delta = event.delta;
    notice.value = event.value;
    // newStage is left unset when only the value moved.
    if (event.stage != event.previousStage)
        notice.newStage = RoleplayAffection::stageFromRaw(event.stage);
    setAffectionNotice(notice);
}

void RoleplayStory::apply(const CharacterCreated &event, bool)
{
    NewCharacterNotice notice;
    notice.name = event.name;
    setNewCharacterNotice(notice);
    // The new character reaches the library in the background; nobody waits for it.
    QPointer<RoleplayStore> library = store();
    if (!library)
        return;
    launchDetached(
        [library](CancelToken) -> QCoro::Task<> {
            // Checked again because the store may be gone by the time the detached task runs.
            if (!library)
                co_return;
            QCoro::Task<> refreshing = library->refresh(true);
            co_await std::move(refreshing);
        },
        QStringLiteral("roleplay library refresh"));
}

void RoleplayStory::apply(const Presence &event, bool)
{
    changeSession([&](RoleplaySession &session) {
        JSONObject config = session.roleplayConfig();
        // Logged by message id as well as participant, on a copy of the configuration that is then
        // set back.
        RoleplaySession::appendPresence(event.participantID, event.messageID, event.leave, event.reason, config);
        session.setRoleplayConfig(std::move(config));
    });
    PresenceNotice notice;
    notice.name = event.name;
    notice.leave = event.leave;
    notice.reason = event.reason;
    setPresenceNotice(notice);
}

void RoleplayStory::apply(const StageEvent &event, bool)
{
    const std::optional<RoleplayAffection::Stage> stage = RoleplayAffection::stageFromRaw(event.stage);
    // An unknown stage is dropped before the session is touched, so it leaves neither a record nor
    // a notice.
    if (!stage)
        return;
    changeSession([&](RoleplaySession &session) {
        JSONObject config = session.roleplayConfig();
        RoleplaySession::recordStageEvent(event.participantID, *stage, event.messageID, event.nickname, config);
        session.setRoleplayConfig(std::move(config));
    });
    StageEventNotice notice;
    notice.name = event.name;
    notice.stage = *stage;
    // The record above receives the nickname at any stage; the notice carries it only where the
    // stage allows one.
    if (RoleplayAffection::allowsNickname(*stage))
        notice.nickname = event.nickname;
    setStageEventNotice(notice);
}

void RoleplayStory::apply(const Done &event, bool)
{
    setReachedLimit(event.reachedLimit);
}

void RoleplayStory::apply(const Error &event, bool)
{
    setErrorMessage(friendlyErrorText(event.message));
}

void RoleplayStory::commitPendingUserMessages()
{
    // Collected first and inserted afterwards, so the lines keep their order and all removals are
    // reported before the insertions.
    QList<RoleplayMessage> lines;
    for (int row = 0; row < m_pending.size();) {
        if (!isUser(m_pending.at(row))) {
            ++row;
            continue;
        }
        lines.append(m_pending.at(row));
        // The row is not advanced here, since the next line has moved into this index.
        removeRow(RowList::pending, row, RowChange::committed);
    }
    for (RoleplayMessage &line : lines)
        insertRow(RowList::messages, int(m_messages.size()), std::move(line));
}

// --- rows

void RoleplayStory::insertRow(RowList list, int row, RoleplayMessage message)
{
    QList<RoleplayMessage> &rows = list == RowList::pending ? m_pending : m_messages;
    rows.insert(row, std::move(message));
    // Sent after the change, so a listener that reads the list finds the new line at this row.
    emit rowChanged(list, row, RowChange::inserted);
}

void RoleplayStory::replaceRow(RowList list, int row, RoleplayMessage message)
{
    QList<RoleplayMessage> &rows = list == RowList::pending ? m_pending : m_messages;
    rows[row] = std::move(message);
    emit rowChanged(list, row, RowChange::replaced);
}

void RoleplayStory::removeRow(RowList list, int row, RowChange why)
{
    QList<RoleplayMessage> &rows = list == RowList::pending ? m_pending : m_messages;
    rows.removeAt(row);
    // The row is the index the line had before; it is already gone when listeners hear of it.
    emit rowChanged(list, row, why);
}

void RoleplayStory::appendRowText(RowList list, int row, const QString &text)
{
    QList<RoleplayMessage> &rows = list == RowList::pending ? m_pending : m_messages;
    JSONValue &content = rows[row].raw["content"];
    // A missing or non-string content must become a string first, because the string reference
    // below requires one.
    if (!content.is_string())
        content = std::string();
    content.get_ref<std::string &>() += text.toStdString();
    emit rowChanged(list, row, RowChange::textGrown);
}

void RoleplayStory::changeSession(const std::function<void(RoleplaySession &)> &change)
{
    // Without a session the change is not run, but the signal still goes out.
    if (m_session)
        change(*m_session);
    emit sessionChanged();
}

} // namespace halvern
