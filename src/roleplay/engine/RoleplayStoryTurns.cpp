// The turn runner and the operations that move a story forward: the player's line, a chosen
// speaker, a requested reply, the opening of a group story and continuing after the limit.

#include "roleplay/store/RoleplayStory.h"

#include "account/AccountSession.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "providers/APIError.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/RoleplayStream.h"
#include "roleplay/engine/RoleplayFailures.h"
#include "roleplay/engine/RoleplayTurnBodies.h"
#include "roleplay/store/RoleplayStore.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace halvern {

using RoleplayFailures::isCancellation;
using RoleplayFailures::isServiceOrClientError;

JSONObject RoleplayStory::configuration() const
{
    return m_session ? m_session->roleplayConfig() : JSONObject::object();
}

RoleplayRelayEnvironment RoleplayStory::relayEnvironment() const
{
    if (m_relayEnvironment)
        return *m_relayEnvironment;
    RoleplayRelayEnvironment environment = RoleplayRelayEnvironment::standard(defaultRelayResolver());
    environment.account = &account();
    return environment;
}

void RoleplayStory::setRelayEnvironment(RoleplayRelayEnvironment environment)
{
    m_relayEnvironment = std::move(environment);
}

QCoro::Task<bool> RoleplayStory::runTurn(JSONObject body, std::optional<QString> placeholderName,
                                         QString placeholderParticipantID, bool streamsText)
{
    const Hold hold(*this);
    if (m_isGenerating || refusesWork())
        co_return false;
    setGenerating(true);
    bumpChangeSerial();
    body["sessionId"] = m_sessionID.toStdString();
    if (streamsText && placeholderName)
        insertRow(RowList::pending, int(m_pending.size()),
                  RoleplayLocalMessages::placeholder(QString(), *placeholderName, placeholderParticipantID));

    auto relay = std::make_shared<RoleplayModelRelay>(relayEnvironment());
    auto cells = std::make_shared<TurnCells>();
    const TaskHandle task = launchDetached(
        [this, body, relay, streamsText, cells](CancelToken cancel) {
            return streamTurn(body, relay, streamsText, cells, std::move(cancel));
        },
        QStringLiteral("roleplay turn"));
    setTask(task);
    QCoro::Task<> streaming = task.waitFinished();
    co_await std::move(streaming);

    relay->cancelAll();
    if (m_task)
        setTask(std::nullopt);
    if (refusesWork()) {
        // The store let go of the story mid-turn (or its session ended): the turn ends here,
        // without a reload, a recovery or a cost poll for a library that no longer holds it.
        setPending({});
        setGenerating(false);
        co_return cells->delivered;
    }
    QCoro::Task<> reloading = load(true);
    co_await std::move(reloading);
    setPending({});
    setGenerating(false);
    // The store may have let go of the story (and its account gone) while it reloaded.
    if (cells->aborted && !refusesWork()) {
        QCoro::Task<> recovering = recoverAfterAbort();
        co_await std::move(recovering);
    }
    startCostPoll();
    co_return cells->delivered;
}

QCoro::Task<> RoleplayStory::readStoryStream(JSONObject body, CancelToken cancel,
                                             std::function<void(const RoleplayStreamEvent &)> onEvent,
                                             std::shared_ptr<bool> opened)
{
    const Hold hold(*this);
    std::function<QCoro::Task<HttpStream>(QString)> open = [body, cancel](QString token) {
        return RoleplayAPI::openStream(body, std::move(token), cancel);
    };
    QCoro::Task<HttpStream> opening = account().authorizedRequest<HttpStream>(guarded(std::move(open)));
    std::optional<HttpStream> stream;
    stream.emplace(co_await std::move(opening));
    *opened = true;
    RoleplayLineReader reader(*stream);
    for (;;) {
        QCoro::Task<std::optional<QString>> next = reader.nextLine();
        const std::optional<QString> line = co_await std::move(next);
        if (!line)
            co_return;
        // Each event is applied before the next line is read.
        if (const std::optional<RoleplayStreamEvent> event = RoleplayStreamEvent::parse(*line))
            onEvent(*event);
    }
}

QCoro::Task<> RoleplayStory::streamTurn(JSONObject body, std::shared_ptr<RoleplayModelRelay> relay, bool streamsText,
                                        std::shared_ptr<TurnCells> cells, CancelToken cancel)
{
    const Hold hold(*this);
    auto opened = std::make_shared<bool>(false);
    std::function<void(const RoleplayStreamEvent &)> onEvent = [this, relay, streamsText](const RoleplayStreamEvent &event) {
        if (const auto *request = event.as<RoleplayStreamEvents::ModelRequest>())
            relay->handle(request->request);
        else
            applyStreamEvent(event, streamsText);
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<> reading = readStoryStream(body, cancel, std::move(onEvent), opened);
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (isCancellation(failure) || cancel.isCancelled()) {
        cells->aborted = true;
        // Stopped before the stream opened: the service never took the turn, so the player's
        // line goes back (unless the recovery finds it stored after all, see send).
        if (!*opened)
            cells->delivered = false;
        co_return;
    }
    // Whatever stopped the turn before the service took it (an expired session, a refused
    // refresh, a broken connection), the player's line was not delivered and goes back.
    if (!*opened || isServiceOrClientError(failure))
        cells->delivered = false;
    setErrorMessage(friendlyErrorText(describeError(failure)));
}

QCoro::Task<> RoleplayStory::recoverAfterAbort()
{
    const Hold hold(*this);
    using namespace std::chrono_literals;
    const qsizetype count = m_messages.size();
    // Busy means new work: the operation that ran the stopped turn (a player's line keeps
    // isPreparing until the recovery is over) must not stop its own recovery.
    const qint64 serial = m_changeSerial;
    for (const std::chrono::milliseconds wait : {400ms, 1000ms, 2000ms}) {
        try {
            QCoro::Task<> sleeping = m_sleeper.sleep(wait, CancelToken());
            co_await std::move(sleeping);
        } catch (...) {
        }
        if (refusesWork() || m_isGenerating || m_isProxyRunning || m_changeSerial != serial)
            co_return;
        QCoro::Task<> reloading = load(false);
        co_await std::move(reloading);
        if (m_messages.size() != count)
            co_return;
    }
}

void RoleplayStory::startCostPoll()
{
    if (refusesWork())
        return;
    QPointer<RoleplayStory> self(this);
    launchDetached(
        [self](CancelToken) -> QCoro::Task<> {
            if (!self || self->refusesWork())
                co_return;
            QCoro::Task<> polling = self->refreshCost(3);
            co_await std::move(polling);
        },
        QStringLiteral("roleplay cost poll"));
}

// --- forward turns

JSONObject RoleplayStory::directorConfig(const QString &model) const
{
    return RoleplayTurnBodies::director(configuration(), model);
}

QCoro::Task<RoleplayMessage> RoleplayStory::postUserMessage(QString line, RoleplayInputMode inputMode, QString token)
{
    const QString path = QStringLiteral("sessions/") + RoleplayAPI::idSegment(m_sessionID) + QStringLiteral("/messages");
    JSONObject body = {{"role", "user"},
                       {"content", line.toStdString()},
                       {"inputMode", RoleplayEnum::rawValue(inputMode).toStdString()}};
    QCoro::Task<JSONObject> posting = RoleplayAPI::request(path, "POST", std::move(body), std::move(token));
    const JSONObject answer = co_await std::move(posting);
    co_return RoleplayMessage(RoleplayAPI::requiredObject(answer, "message"));
}

QCoro::Task<bool> RoleplayStory::send(QString text, RoleplayInputMode inputMode, QString model, bool autoGenerated)
{
    const Hold hold(*this);
    const QString line = text.trimmed();
    // A story let go of, or of a session that ended, takes no new line.
    if (line.isEmpty() || isBusy() || refusesWork())
        co_return false;
    setPreparing(true);
    const JSONObject config = configuration();
    setPending({RoleplayLocalMessages::playerLine(line, RoleplayTurnBodies::playerName(config), inputMode)});

    if (!RoleplaySession::isStoryMode(config)) {
        QSet<QString> before;
        for (const RoleplayMessage &message : std::as_const(m_messages))
            before.insert(message.id());
        QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::playerLine(line, inputMode, model, autoGenerated),
                                         std::nullopt, QString(), true);
        const bool delivered = co_await std::move(turn);
        setPreparing(false);
        // A turn that failed after the service stored the line (the connection dropped mid-reply,
        // a stop after the post): the reloaded story shows it, so it is not handed back to be
        // sent a second time.
        co_return delivered || hasNewPlayerLine(line, before);
    }

    std::optional<RoleplayMessage> posted;
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<RoleplayMessage>(QString)> post = [this, line, inputMode](QString token) {
            return postUserMessage(line, inputMode, std::move(token));
        };
        QCoro::Task<RoleplayMessage> posting = account().authorizedRequest<RoleplayMessage>(guarded(std::move(post)));
        posted = co_await std::move(posting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setPending({});
        if (!isCancellation(failure))
            setErrorMessage(describeError(failure));
        setPreparing(false);
        co_return false;
    }
    for (int row = int(m_pending.size()) - 1; row >= 0; --row)
        if (m_pending.at(row).role() == QLatin1String("user"))
            removeRow(RowList::pending, row, RowChange::committed);
    insertRow(RowList::messages, int(m_messages.size()), std::move(*posted));
    setReachedLimit(false);
    QCoro::Task<bool> turn = runTurn(directorConfig(model), std::nullopt, QString(), true);
    co_await std::move(turn);
    setPreparing(false);
    co_return true;
}

bool RoleplayStory::hasNewPlayerLine(const QString &line, const QSet<QString> &before) const
{
    return std::any_of(m_messages.cbegin(), m_messages.cend(), [&](const RoleplayMessage &message) {
        return message.role() == QLatin1String("user") && message.content() == line && !before.contains(message.id());
    });
}

QCoro::Task<> RoleplayStory::speak(std::optional<RoleplayParticipant> participant, QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    if (participant) {
        QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::manualSpeaker(*participant, model), participant->name(),
                                         participant->id(), true);
        co_await std::move(turn);
    } else {
        QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::narrator(model), RoleplayLocalMessages::narratorName,
                                         RoleplayLocalMessages::narratorID, true);
        co_await std::move(turn);
    }
}

QCoro::Task<> RoleplayStory::requestReply(QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    JSONObject body = RoleplaySession::isStoryMode(configuration()) ? directorConfig(model)
                                                                     : RoleplayTurnBodies::automaticReply(model);
    QCoro::Task<bool> turn = runTurn(std::move(body), std::nullopt, QString(), true);
    co_await std::move(turn);
}

QCoro::Task<> RoleplayStory::writeOpening(QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    setReachedLimit(false);
    QCoro::Task<bool> turn = runTurn(RoleplayTurnBodies::opening(configuration(), model),
                                     RoleplayLocalMessages::narratorName, RoleplayLocalMessages::narratorID, true);
    co_await std::move(turn);
}

QCoro::Task<> RoleplayStory::continueStory(QString model)
{
    const Hold hold(*this);
    if (isBusy())
        co_return;
    setReachedLimit(false);
    QCoro::Task<bool> turn =
        runTurn(RoleplayTurnBodies::continueStory(configuration(), model), std::nullopt, QString(), true);
    co_await std::move(turn);
}

} // namespace halvern
