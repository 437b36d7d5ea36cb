// Act-for-me, the summary turn, presence changes, the transcript and the story update.

#include "roleplay/store/RoleplayStory.h"

#include "account/AccountSession.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/RoleplayStream.h"
#include "roleplay/engine/RoleplayFailures.h"
#include "roleplay/engine/RoleplayTurnBodies.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern {

using RoleplayFailures::isCancellation;

// Works in two steps: a detached task streams a drafted line into m_proxyDraft, then the trimmed
// draft goes through send() as a character line. send() makes its own isBusy() test, so the task
// and the running flag are cleared before it is called.
QCoro::Task<> RoleplayStory::actForMe(QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    setProxyRunning(true);
    setProxyDraft(QString());
    // Shared with the detached task, which writes it through the event handler. It turns true only
    // on a Done event that is not marked incomplete, so a stream that breaks off or ends without
    // Done leaves it false.
    auto complete = std::make_shared<bool>(false);
    auto relay = std::make_shared<RoleplayModelRelay>(relayEnvironment());
    const JSONObject body = RoleplayTurnBodies::userProxy(m_sessionID, configuration(), model);
    const TaskHandle task = launchDetached(
        [this, body, relay, complete](CancelToken cancel) {
            return streamUserProxy(body, relay, complete, std::move(cancel));
        },
        QStringLiteral("roleplay act for me"));
    setTask(task);
    QCoro::Task<> streaming = task.waitFinished();
    co_await std::move(streaming);
    setTask(std::nullopt);
    setProxyRunning(false);

    const QString line = m_proxyDraft.trimmed();
    // A half-written, stopped or blank draft is not sent; it is left in m_proxyDraft.
    if (*complete && !task.isCancelled() && !line.isEmpty()) {
        setProxyDraft(QString());
        QCoro::Task<bool> sending = send(line, RoleplayInputMode::character, model, true);
        // The proxy draft is already cleared here, so a refused or undelivered line is handed back
        // as the returned draft instead of being lost.
        if (!co_await std::move(sending))
            setReturnedDraft(line);
    }
    // This relay served the proxy stream alone; the turn started by send() creates its own in
    // runTurn().
    relay->cancelAll();
}

// Body of the task that actForMe() waits for. A failed stream is caught and shown here, and the
// caller learns the result from m_proxyDraft and the complete flag.
QCoro::Task<> RoleplayStory::streamUserProxy(JSONObject body, std::shared_ptr<RoleplayModelRelay> relay,
                                             std::shared_ptr<bool> complete, CancelToken cancel)
{
    const Hold hold(*this);
    std::function<void(const RoleplayStreamEvent &)> onEvent = [this, relay, complete](const RoleplayStreamEvent &event) {
        // Deltas are appended in arrival order: "Hel" followed by "lo" leaves the draft at
        // "Hello". An Error event sets the message but does not touch complete.
        if (const auto *delta = event.as<RoleplayStreamEvents::Delta>())
            setProxyDraft(m_proxyDraft + delta->text);
        else if (const auto *done = event.as<RoleplayStreamEvents::Done>())
            *complete = !done->incomplete;
        else if (const auto *error = event.as<RoleplayStreamEvents::Error>())
            setErrorMessage(error->message);
        else if (const auto *request = event.as<RoleplayStreamEvents::ModelRequest>())
            relay->handle(request->request);
    };
    std::exception_ptr failure;
    try {
        // The opened flag is thrown away: unlike streamTurn(), no player's line depends on whether
        // the service took the request.
        QCoro::Task<> reading = readStoryStream(body, cancel, std::move(onEvent), std::make_shared<bool>(false));
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop stays silent even when it surfaces as some other exception, hence the token test
    // beside isCancellation().
    if (failure && !isCancellation(failure) && !cancel.isCancelled())
        setErrorMessage(describeError(failure));
}

QCoro::Task<> RoleplayStory::summarize(QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    // With streamsText false and no placeholder name, runTurn() adds no pending row. Its result is
    // ignored because there is no player's line to give back.
    QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::summary(model), std::nullopt, QString(), false);
    co_await std::move(turn);
}

// Returns true only once the service has answered with both the notice message and the updated
// session. On failure the rows, the session and the library stay as they were.
QCoro::Task<bool> RoleplayStory::setPresence(RoleplayParticipant participant, bool leave, QString reason)
{
    const Hold hold(*this);
    if (isBusy())
        co_return false;
    JSONObject body = {{"sessionId", m_sessionID.toStdString()},
                       {"participantId", participant.id().toStdString()},
                       {"action", leave ? "leave" : "return"},
                       {"reason", reason.toStdString()}};
    std::function<QCoro::Task<JSONObject>(QString)> post = [body](QString token) {
        return RoleplayAPI::request(QStringLiteral("roleplay/presence"), "POST", body, std::move(token));
    };
    std::optional<RoleplayMessage> message;
    std::optional<RoleplaySession> session;
    std::exception_ptr failure;
    try {
        QCoro::Task<JSONObject> posting = account().authorizedRequest<JSONObject>(guarded(std::move(post)));
        const JSONObject answer = co_await std::move(posting);
        // Both objects are parsed before either is applied, so an answer that fails to parse
        // halfway cannot leave a new message beside an old session.
        message = RoleplayMessage(RoleplayAPI::requiredObject(answer, "message"));
        session = RoleplaySession(RoleplayAPI::requiredObject(answer, "session"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure))
            setErrorMessage(friendlyErrorText(describeError(failure)));
        co_return false;
    }
    // No failure means both optionals are set. The row index equals the current count, so with 12
    // messages the new one becomes row 12, at the end.
    insertRow(RowList::messages, int(m_messages.size()), std::move(*message));
    setSession(session);
    // The story may have no store, in which case only its own session is updated.
    if (RoleplayStore *library = store())
        library->upsertSession(*session, true);
    PresenceNotice notice;
    notice.name = participant.name();
    notice.leave = leave;
    notice.reason = reason;
    setPresenceNotice(notice);
    co_return true;
}

// Builds one paragraph per visible message, in story order, with a blank line between them. A
// story without visible text gives an empty string.
QString RoleplayStory::transcript() const
{
    const JSONObject config = configuration();
    const std::optional<RoleplayParticipant> player = RoleplaySession::userParticipant(config);
    const QString playerName = player ? player->name() : localized(QStringLiteral("roleplay.player.you"));
    QStringList paragraphs;
    for (const RoleplayMessage &message : m_messages) {
        const QString content = message.content();
        if (message.isHidden() || content.isEmpty())
            continue;
        QString speaker;
        // The role is tested first, so a user message is labelled as director or player whatever
        // character name it carries. For other roles, either the narrator's id or the narrator's
        // name is enough to get the localized narrator label.
        if (message.role() == QLatin1String("user"))
            speaker = message.inputMode() == RoleplayInputMode::director ? localized(QStringLiteral("roleplay.chat.directorLabel"))
                                                                         : playerName;
        else if (message.participantID() == RoleplayLocalMessages::narratorID
                 || message.characterName() == RoleplayLocalMessages::narratorName)
            speaker = localized(QStringLiteral("roleplay.narrator"));
        else
            speaker = message.characterName();
        // A speaker Mira with the content Hello gives 【Mira】Hello.
        paragraphs.append(QStringLiteral("【") + speaker + QStringLiteral("】") + content);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Sends the given fields and returns the session from the answer without storing it; the caller
// has to apply it. Failures are thrown to the caller, which also supplies the token.
QCoro::Task<RoleplaySession> RoleplayStory::patchSession(JSONObject fields, QString token)
{
    const QString path = QStringLiteral("sessions/") + RoleplayAPI::idSegment(m_sessionID);
    QCoro::Task<JSONObject> patching = RoleplayAPI::request(path, "PATCH", std::move(fields), std::move(token));
    const JSONObject answer = co_await std::move(patching);
    co_return RoleplaySession(RoleplayAPI::requiredObject(answer, "session"));
}

} // namespace halvern
