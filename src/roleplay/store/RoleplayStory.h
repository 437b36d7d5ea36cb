#pragma once

#include "platform/async/TaskHandle.h"
#include "roleplay/RoleplayEnums.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/RoleplayStreamEvent.h"
#include "roleplay/UsageCostAPI.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/store/RoleplayStoryNotices.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

namespace halvern {

class AccountSession;
class RoleplayStore;
class Sleeper;

// The live state of one story, shared by every screen that shows it, and the object its turns
// run on. The library store keeps one per session id. Main thread only; every setter stores an
// equal value without notifying.
class RoleplayStory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionID READ sessionID CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool isProxyRunning READ isProxyRunning NOTIFY isProxyRunningChanged)
    Q_PROPERTY(QString proxyDraft READ proxyDraft WRITE setProxyDraft NOTIFY proxyDraftChanged)
    Q_PROPERTY(bool reachedLimit READ reachedLimit NOTIFY reachedLimitChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)

public:
    using AffectionNotice = RoleplayStoryNotice::Affection;
    using NewCharacterNotice = RoleplayStoryNotice::NewCharacter;
    using PresenceNotice = RoleplayStoryNotice::Presence;
    using StageEventNotice = RoleplayStoryNotice::StageEvent;

    // Made by the store, which owns it; loads and cost polls go through the store's account
    // and wait on its sleeper.
    RoleplayStory(QString sessionID, std::optional<RoleplaySession> session, RoleplayStore &store);

    QString sessionID() const { return m_sessionID; }
    // The store that holds this story; none once the store dropped it.
    RoleplayStore *store() const { return m_store; }
    AccountSession &account() const { return m_account; }

    const std::optional<RoleplaySession> &session() const { return m_session; }
    void setSession(const std::optional<RoleplaySession> &session);
    // The committed messages, in the service's order.
    const QList<RoleplayMessage> &messages() const { return m_messages; }
    void setMessages(const QList<RoleplayMessage> &messages);
    // The player's line while it is sent and the placeholders of a streaming turn.
    const QList<RoleplayMessage> &pending() const { return m_pending; }
    void setPending(const QList<RoleplayMessage> &pending);

    bool isLoading() const { return m_isLoading; }
    // True for good after the first successful load.
    bool hasLoaded() const { return m_hasLoaded; }

    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    bool isProxyRunning() const { return m_isProxyRunning; }
    void setProxyRunning(bool running);
    // The act-for-me draft being streamed; empty when there is none.
    QString proxyDraft() const { return m_proxyDraft; }
    void setProxyDraft(const QString &draft);
    // An act-for-me draft handed back to the input bar.
    const std::optional<QString> &returnedDraft() const { return m_returnedDraft; }
    void setReturnedDraft(const std::optional<QString> &draft);
    // The last turn stopped at the story's automatic reply limit.
    bool reachedLimit() const { return m_reachedLimit; }
    void setReachedLimit(bool reached);
    const std::optional<UsageCostAPI::SessionCost> &cost() const { return m_cost; }
    void setCost(const std::optional<UsageCostAPI::SessionCost> &cost);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);

    const std::optional<AffectionNotice> &affectionNotice() const { return m_affectionNotice; }
    void setAffectionNotice(const std::optional<AffectionNotice> &notice);
    const std::optional<NewCharacterNotice> &newCharacterNotice() const { return m_newCharacterNotice; }
    void setNewCharacterNotice(const std::optional<NewCharacterNotice> &notice);
    const std::optional<PresenceNotice> &presenceNotice() const { return m_presenceNotice; }
    void setPresenceNotice(const std::optional<PresenceNotice> &notice);
    const std::optional<StageEventNotice> &stageEventNotice() const { return m_stageEventNotice; }
    void setStageEventNotice(const std::optional<StageEventNotice> &notice);

    // The running stream (a turn or act-for-me); cancelling it stops that stream.
    const std::optional<TaskHandle> &task() const { return m_task; }
    void setTask(const std::optional<TaskHandle> &task);

    bool isPreparing() const { return m_isPreparing; }
    // Setting true moves changeSerial every time, also when it already was true, so a load
    // started before drops its result.
    void setPreparing(bool preparing);
    // A turn, act-for-me or a player line is in progress.
    bool isBusy() const { return m_isGenerating || m_isProxyRunning || m_isPreparing; }

    // Moves when a turn starts and whenever preparation begins; a load that saw it move
    // drops what it fetched. Never decreases.
    qint64 changeSerial() const { return m_changeSerial; }
    // Called when a turn starts.
    void bumpChangeSerial() { ++m_changeSerial; }

    // The running load.
    const std::optional<TaskHandle> &loadTask() const { return m_loadTask; }

    // The committed messages, then the pending ones, without those marked hidden.
    QList<RoleplayMessage> visibleMessages() const;
    // The last committed message that is not hidden is the player's.
    bool needsReply() const;
    // A group story (two or more characters) with nothing visible committed yet.
    bool needsOpening() const;

    // Reloads the session and its messages. A running load is waited for first, so this one
    // always fetches after it. The fetch runs in its own task: cancelling the caller stops
    // neither the fetch nor the wait for it. Never throws; a failure sets errorMessage.
    QCoro::Task<> load(bool clearPending = false);
    // Run when the chat screen opens: load once, then fetch the cost once.
    QCoro::Task<> prepare();
    // Fetches the cost, then again every 2 s while the service reports pending requests, at
    // most `extraFetches` more times. Ends silently at the first failed fetch.
    QCoro::Task<> refreshCost(int extraFetches);

    // The store let go of this story for good (the account changed, or the story was deleted):
    // its stream is cancelled, nothing more reaches the store's library, new work is refused,
    // and the object is deleted once every operation running on it has ended (screens hold it
    // weakly). What those operations still had to do ends quietly: no reload, recovery or
    // cost poll follows.
    void retire();
    bool isRetired() const { return m_retired; }
    // The story takes no more work: the store let go of it, or the account session it was
    // made in ended. Its requests are then refused before anything is sent.
    bool refusesWork() const { return m_work.isCancelled(); }
    // `request` refused (Cancelled, nothing sent) once the story takes no more work; every
    // request of the story goes through it.
    template<typename T>
    std::function<QCoro::Task<T>(QString)> guarded(std::function<QCoro::Task<T>(QString)> request) const
    {
        return [work = m_work, request = std::move(request)](QString token) {
            work.throwIfCancelled();
            return request(std::move(token));
        };
    }

    // --- turns (the story engine)

    // Where a change of one line happened: the list on screen updates that row alone.
    enum class RowList { pending, messages };
    enum class RowChange {
        inserted,
        textGrown, // a streaming line received more text
        replaced,
        removed,
        committed, // a pending line left because it moved into messages
    };
    Q_ENUM(RowList)
    Q_ENUM(RowChange)

    // Applies one event of the story stream; synchronous. Model requests go to the relay
    // instead. `streamsText` is false only for the summary turn, whose text is not shown.
    void applyStreamEvent(const RoleplayStreamEvent &event, bool streamsText);
    // Moves the player's pending lines into the committed messages, in order.
    void commitPendingUserMessages();
    // After a stopped turn: reloads up to three times (0.4, 1 and 2 s apart) until the
    // number of committed lines changes or the story is busy again.
    QCoro::Task<> recoverAfterAbort();

    // Every turn goes through here. False when another turn runs or the service did not take
    // the turn; `placeholderName` shows an empty line of that speaker while the first text is
    // awaited.
    QCoro::Task<bool> runTurn(JSONObject body, std::optional<QString> placeholderName,
                              QString placeholderParticipantID, bool streamsText);
    // The player's line; false when it was not taken (empty, busy, or the service never
    // received it: refused, failed, or stopped before the stream opened), so the input gets it
    // back. A line the reloaded story shows stored counts as taken.
    QCoro::Task<bool> send(QString text, RoleplayInputMode inputMode, QString model, bool autoGenerated);
    QCoro::Task<> speak(std::optional<RoleplayParticipant> participant, QString model);
    QCoro::Task<> requestReply(QString model);
    QCoro::Task<> writeOpening(QString model);
    QCoro::Task<> continueStory(QString model);
    JSONObject directorConfig(const QString &model) const;
    // POST "sessions/<id>/messages" of a story-mode line; the answer's "message".
    QCoro::Task<RoleplayMessage> postUserMessage(QString line, RoleplayInputMode inputMode, QString token);

    // Replaces a character's line by a new one (group chat: the earlier texts become its
    // alternatives; story mode: the turn is cut back and written again).
    QCoro::Task<> regenerate(RoleplayMessage message, QString model);
    // Shows another alternative and stores the choice; restored when the save fails.
    QCoro::Task<> selectAlternative(RoleplayMessage message, qint64 index);
    // Deletes from the message on; true when the service did and the story was reloaded.
    QCoro::Task<bool> deleteFrom(RoleplayMessage message);

    // The service drafts the player's next line into proxyDraft, then it is sent.
    QCoro::Task<> actForMe(QString model);
    QCoro::Task<> summarize(QString model);
    // Sends a character away or back; true when the service took it.
    QCoro::Task<bool> setPresence(RoleplayParticipant participant, bool leave, QString reason);
    // The committed story as plain text, one "【speaker】text" paragraph per line.
    QString transcript() const;
    // PATCH "sessions/<id>" with `fields`; the answer's "session".
    QCoro::Task<RoleplaySession> patchSession(JSONObject fields, QString token);

    // The relay of each turn is made from this; tests put fakes in.
    RoleplayRelayEnvironment relayEnvironment() const;
    void setRelayEnvironment(RoleplayRelayEnvironment environment);

signals:
    void sessionChanged();
    void messagesChanged();
    void pendingChanged();
    void isLoadingChanged();
    void hasLoadedChanged();
    void isGeneratingChanged();
    void isProxyRunningChanged();
    void proxyDraftChanged();
    void returnedDraftChanged();
    void reachedLimitChanged();
    void costChanged();
    void errorMessageChanged();
    void affectionNoticeChanged();
    void newCharacterNoticeChanged();
    void presenceNoticeChanged();
    void stageEventNoticeChanged();
    void taskChanged();
    void isPreparingChanged();
    void loadTaskChanged();
    // One line of pending or messages changed in place (the whole-list signals are not sent
    // for these).
    void rowChanged(halvern::RoleplayStory::RowList list, int row, halvern::RoleplayStory::RowChange change);

private:
    // Taken by every operation of the story for as long as it runs, so that the story outlives
    // each coroutine that resumes on it.
    class Hold {
    public:
        explicit Hold(RoleplayStory &story) : m_story(story) { ++m_story.m_holds; }
        ~Hold() { m_story.release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        RoleplayStory &m_story;
    };
    void release();
    // Cuts the story off the store's library and cancels its stream.
    void detach();

    QCoro::Task<> loadBody(bool clearPending);
    void setLoading(bool loading);
    void markLoaded();
    void setLoadTask(const std::optional<TaskHandle> &task);
    void deleteWhenIdle();

    // --- turns
    struct TurnCells {
        bool aborted = false;  // the stream ended by cancellation
        bool delivered = true; // the runner's result
    };
    QCoro::Task<> streamTurn(JSONObject body, std::shared_ptr<RoleplayModelRelay> relay, bool streamsText,
                             std::shared_ptr<TurnCells> cells, CancelToken cancel);
    QCoro::Task<> streamUserProxy(JSONObject body, std::shared_ptr<RoleplayModelRelay> relay,
                                  std::shared_ptr<bool> complete, CancelToken cancel);
    void startCostPoll();
    // A committed player line with this text that was not among `before` (message ids).
    bool hasNewPlayerLine(const QString &line, const QSet<QString> &before) const;
    JSONObject configuration() const;
    struct CallOutcome {
        std::exception_ptr failure; // none when the call succeeded
    };
    // One roleplay request through the authorized request; its failure, never thrown.
    // `prefix` + the id as one path segment + `suffix`.
    QCoro::Task<CallOutcome> authorizedCall(QString prefix, QString id, QString suffix, QByteArray method,
                                            JSONObject body);
    void showFailure(std::exception_ptr failure);
    // Shows a failure that ends a regenerate or delete-from-here and clears isPreparing; false
    // when there is none.
    bool endedPreparation(std::exception_ptr failure);
    // Opens the story stream through the authorized request (setting `opened` once it is
    // open) and hands every event to `onEvent`, in line order. Throws what opening or reading
    // throws.
    QCoro::Task<> readStoryStream(JSONObject body, CancelToken cancel,
                                  std::function<void(const RoleplayStreamEvent &)> onEvent,
                                  std::shared_ptr<bool> opened);
    QCoro::Task<> saveAlternatives(RoleplayMessage message, QStringList alternatives);
    QCoro::Task<> restoreLine(QStringList texts, std::optional<RoleplayParticipant> participant);

    void apply(const RoleplayStreamEvents::Queue &event, bool streamsText);
    void apply(const RoleplayStreamEvents::ParticipantStart &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Delta &event, bool streamsText);
    void apply(const RoleplayStreamEvents::ParticipantDone &event, bool streamsText);
    void apply(const RoleplayStreamEvents::ParticipantError &event, bool streamsText);
    void apply(const RoleplayStreamEvents::StoryAppend &event, bool streamsText);
    void apply(const RoleplayStreamEvents::StoryMerge &event, bool streamsText);
    void apply(const RoleplayStreamEvents::SummaryUpdated &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Affection &event, bool streamsText);
    void apply(const RoleplayStreamEvents::CharacterCreated &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Presence &event, bool streamsText);
    void apply(const RoleplayStreamEvents::StageEvent &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Done &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Error &event, bool streamsText);
    void apply(const RoleplayStreamEvents::ModelRequest &event, bool streamsText);
    void apply(const RoleplayStreamEvents::Aborted &event, bool streamsText);

    void insertRow(RowList list, int row, RoleplayMessage message);
    void replaceRow(RowList list, int row, RoleplayMessage message);
    void removeRow(RowList list, int row, RowChange why);
    void appendRowText(RowList list, int row, const QString &text);
    // Changes the session in place and tells observers once (also without a session).
    void changeSession(const std::function<void(RoleplaySession &)> &change);

    std::optional<RoleplayRelayEnvironment> m_relayEnvironment;

    const QString m_sessionID;
    QPointer<RoleplayStore> m_store;
    AccountSession &m_account;
    Sleeper &m_sleeper;
    std::optional<RoleplaySession> m_session;
    QList<RoleplayMessage> m_messages;
    QList<RoleplayMessage> m_pending;
    bool m_isLoading = false;
    int m_runningLoads = 0;
    bool m_hasLoaded = false;
    bool m_isGenerating = false;
    bool m_isProxyRunning = false;
    QString m_proxyDraft;
    std::optional<QString> m_returnedDraft;
    bool m_reachedLimit = false;
    std::optional<UsageCostAPI::SessionCost> m_cost;
    std::optional<QString> m_errorMessage;
    std::optional<AffectionNotice> m_affectionNotice;
    std::optional<NewCharacterNotice> m_newCharacterNotice;
    std::optional<PresenceNotice> m_presenceNotice;
    std::optional<StageEventNotice> m_stageEventNotice;
    std::optional<TaskHandle> m_task;
    bool m_isPreparing = false;
    qint64 m_changeSerial = 0;
    std::optional<TaskHandle> m_loadTask;
    int m_holds = 0;
    bool m_retired = false;
    // Cancelled when the story is retired or the account session it was made in ends.
    CancelToken m_work;
};

} // namespace halvern
