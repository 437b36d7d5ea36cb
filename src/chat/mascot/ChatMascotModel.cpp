/*
 * Turns the state of a chat run into a phase, and the phase into moods and numbered cues for the
 * mascot. Setters store the inputs and emit their signals; once the model has appeared, they also
 * start, sample or finish a run. Stream ticks and forced samples work out the phase from the
 * latest message, and a change of phase restarts the caption task, which may end in a cue. Run
 * endings, error replies and network changes produce cues directly. Each new cue replaces the one
 * before it, so the order of calls decides which one remains.
 */
#include "ChatMascotModel.h"

#include "chat/controller/ChatStreamTicker.h"
#include "mascot/core/MascotTime.h"
#include "mascot/sprites/MascotFramePulse.h"
#include "model/network/NetworkMonitor.h"
#include "model/records/MessageRecord.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"

namespace halvern {

ChatMascotTool chatMascotTool(const QString &name)
{
    static const QHash<QString, ChatMascotTool> table{
        {"webfetch", ChatMascotTool::web},
        {"read", ChatMascotTool::files},        {"glob", ChatMascotTool::files},
        {"grep", ChatMascotTool::files},        {"list", ChatMascotTool::files},
        {"edit", ChatMascotTool::edit},         {"write", ChatMascotTool::edit},
        {"shell", ChatMascotTool::shell},
        {"generate_image", ChatMascotTool::media}, {"generate_video", ChatMascotTool::media},
        {"list_media_models", ChatMascotTool::media},
        {"task", ChatMascotTool::helper},
        {"todowrite", ChatMascotTool::plan},
    };
    // A name missing from the table, or one in different case, falls to other and gets the general
    // tool caption.
    return table.value(name, ChatMascotTool::other);
}

QString ChatMascotPhase::name() const
{
    // Both arrays are indexed by enum value, so their order must follow the enumerators in the
    // header; a new enumerator needs its string at the same place. A web tool phase gives
    // "tool.web".
    static const char *cases[] = {"idle", "waiting", "thinking", "tool", "writing", "permission"};
    static const char *tools[] = {"web", "files", "edit", "shell", "media", "helper", "plan", "other"};
    QString n = QString::fromLatin1(cases[int(which)]);
    if (which == Case::tool)
        n += QLatin1Char('.') + QString::fromLatin1(tools[int(tool)]);
    return n;
}

// A monitor passed in must outlive the model, because offline() reads the pointer on demand.
ChatMascotModel::ChatMascotModel(QObject *parent, NetworkMonitor *network)
    : QObject(parent), m_time(MascotTime::current()), m_network(network ? network : &NetworkMonitor::shared()),
      m_lastSample(MascotTime::distantPast)
{
    // Starting from the monitor's present state lets the handler below drop signals that bring no
    // real change, so no line about a lost or restored connection is said twice.
    m_lastOffline = m_network->isOffline();
    connect(m_network, &NetworkMonitor::isOfflineChanged, this, [this] {
        const bool now = m_network->isOffline();
        if (now == m_lastOffline)
            return;
        m_lastOffline = now;
        emit baseMoodChanged();
        networkChanged(now);
    });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == showsMascotKey)
            emit showsMascotChanged();
    });
}

// --- inputs ----------------------------------------------------------------------------------

void ChatMascotModel::setTicker(ChatStreamTicker *ticker)
{
    if (m_ticker == ticker)
        return;
    // Without this the previous ticker would go on driving samples for a conversation no longer
    // shown.
    if (m_ticker)
        disconnect(m_ticker, nullptr, this, nullptr);
    m_ticker = ticker;
    if (ticker)
        connect(ticker, &ChatStreamTicker::tickChanged, this, [this] {
            // Each streamed update draws a frame: the mascot's picture moves on in it.
            MascotFramePulse::shared().pulse();
            if (m_appeared)
                sample(false);
        });
    emit tickerChanged();
}

// Changing the record doesn't sample the phase. During a run the new message shows its effect at
// the next accepted tick or forced sample.
void ChatMascotModel::setLatest(MessageRecord *latest)
{
    if (m_latest == latest)
        return;
    m_latest = latest;
    emit latestChanged();
    if (m_appeared)
        checkRecentError();
}

// The flag is stored before runStarted() or runFinished(), since both work out the phase from it.
// Before appear() only the flag changes; a run already going by then has no start time, so its end
// can't count as long.
void ChatMascotModel::setIsSending(bool value)
{
    if (m_isSending == value)
        return;
    m_isSending = value;
    emit isSendingChanged();
    emit canDozeChanged();
    if (!m_appeared)
        return;
    if (value)
        runStarted();
    else
        runFinished();
}

void ChatMascotModel::setIsTyping(bool value)
{
    if (m_isTyping == value)
        return;
    m_isTyping = value;
    emit isTypingChanged();
    emit baseMoodChanged();
    emit canDozeChanged();
}

void ChatMascotModel::setNeedsPermission(bool value)
{
    if (m_needsPermission == value)
        return;
    m_needsPermission = value;
    emit needsPermissionChanged();
    emit canDozeChanged();
    // Forced, because a permission prompt may come while no ticks arrive, and must not fall to the
    // sampling window.
    if (m_appeared)
        sample(true);
}

void ChatMascotModel::setHasModel(bool value)
{
    if (m_hasModel == value)
        return;
    m_hasModel = value;
    emit hasModelChanged();
    // The tips property uses this signal for its own updates, and tips() depends on the model flag
    // even though the mood doesn't.
    emit baseMoodChanged();
}

ChatStreamTicker *ChatMascotModel::ticker() const { return m_ticker; }

MessageRecord *ChatMascotModel::latest() const { return m_latest; }

bool ChatMascotModel::showsMascot() const
{
    return UserDefaults::standard().boolOr(showsMascotKey, true);
}

bool ChatMascotModel::offline() const
{
    return m_network->isOffline();
}

// --- phases ----------------------------------------------------------------------------------

ChatMascotPhase ChatMascotModel::currentPhase() const
{
    using C = ChatMascotPhase::Case;
    // The checks run by priority: a permission prompt wins even when nothing is being sent, and
    // outside a run the message isn't looked at.
    if (m_needsPermission)
        return ChatMascotPhase::of(C::permission);
    if (!m_isSending)
        return ChatMascotPhase::of(C::idle);
    if (!m_latest || m_latest->role() != MessageRole::assistant)
        return ChatMascotPhase::of(C::waiting);
    // Parts that cannot be decoded read as none, so the content decides.
    const QList<MessagePart> parts = m_latest->parts();
    if (!parts.isEmpty()) {
        // Only the last part counts, as it is what the run is doing now. A reasoning part followed
        // by a "grep" call reads as the files tool; once the result is appended, the phase goes
        // back to thinking.
        const MessagePart &last = parts.last();
        switch (last.kind()) {
        case MessagePart::Kind::text:
            return ChatMascotPhase::of(last.text()->isEmpty() ? C::waiting : C::writing);
        case MessagePart::Kind::reasoning:
        case MessagePart::Kind::toolResult:
            return ChatMascotPhase::of(C::thinking);
        case MessagePart::Kind::toolCall:
            return ChatMascotPhase::using_(chatMascotTool(last.toolCall()->name));
        }
    }
    return ChatMascotPhase::of(m_latest->content().isEmpty() ? C::waiting : C::writing);
}

// Equality looks at the tool kind, not its name: going from "read" to "grep" stays in files and
// changes nothing, while going from files to shell is a new phase with its own caption.
void ChatMascotModel::setPhase(ChatMascotPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
    emit baseMoodChanged();
    restartCaptionTask();
}

// The window is inclusive: after a sample at 1000 ms, a tick at 1400 is dropped and one at 1401 is
// taken. A forced sample goes through at once and starts the window anew.
void ChatMascotModel::sample(bool force)
{
    const qint64 now = m_time.nowMs();
    // A tick inside the window is dropped, not deferred.
    if (!force && now - m_lastSample <= sampleMs)
        return;
    m_lastSample = now;
    setPhase(currentPhase());
}

void ChatMascotModel::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    const ChatMascotPhase phase = currentPhase();
    // setPhase() returns early on an equal phase and would leave the caption task unstarted, so
    // that case starts it directly.
    if (m_phase == phase) {
        restartCaptionTask(); // the task also starts when the mascot is shown
    } else {
        setPhase(phase);
    }
    // Comes last so that the line about a fresh error replaces a caption said just before.
    checkRecentError();
}

void ChatMascotModel::runStarted()
{
    m_startedAt = m_time.nowMs();
    // Must come before the sample, which can caption a tool phase at once and record it here;
    // clearing later would let the same caption come twice in one run.
    m_spoken.clear();
    m_lastSample = MascotTime::distantPast;
    sample(true);
}

void ChatMascotModel::runFinished()
{
    const qint64 now = m_time.nowMs();
    // Read before the start time is cleared. The limit is inclusive: a run from 10000 to 30000 ms
    // counts as long.
    const bool wasLong = m_startedAt && now - *m_startedAt >= longRunMs;
    m_startedAt.reset();
    // The phase is settled before any closing line. Leaving a waiting or thinking phase this way
    // also cancels its delayed caption, which could otherwise replace that line. An error then
    // takes precedence over the long-run message.
    setPhase(currentPhase());
    if (m_latest && m_latest->isError()) {
        reactToError(m_latest);
        return;
    }
    if (wasLong) {
        say(localized(QStringLiteral("mascot.phase.doneLong")), MascotMood::happy);
        return;
    }
    // A short, successful run gets a cue without a line, only the happy mood. Its fresh number
    // tells it from the previous cue even if the rest is equal.
    m_cue = MascotCue{++m_cueCount, std::nullopt, MascotMood::happy};
    emit cueChanged();
}

void ChatMascotModel::checkRecentError()
{
    // During a run the reaction is left to runFinished().
    if (m_isSending || !m_latest || !m_latest->isError())
        return;
    // The age limit keeps an old failed reply quiet when its conversation is opened: an error 4999
    // ms old is answered, one of 5000 ms isn't. The comparison needs MascotTime to count
    // milliseconds from the Unix epoch, as createdAt() does here.
    if (m_time.nowMs() - m_latest->createdAt().toMSecsSinceEpoch() < recentErrorMs)
        reactToError(m_latest);
}

// A network change during a run stays silent, leaving the run's captions in place; if the run
// fails, reactToError() takes the connection into account.
void ChatMascotModel::networkChanged(bool offline)
{
    if (!m_appeared || m_isSending)
        return;
    if (offline)
        say(localized(QStringLiteral("mascot.net.lost")), MascotMood::offline);
    else
        say(localized(QStringLiteral("mascot.net.back")), MascotMood::happy);
}

// --- captions and lines ----------------------------------------------------------------------

std::optional<std::pair<QString, MascotMood>> ChatMascotModel::caption(ChatMascotPhase phase)
{
    using C = ChatMascotPhase::Case;
    using M = MascotMood;
    switch (phase.which) {
    case C::idle:
    case C::writing:
        return std::nullopt;
    case C::waiting:
        return std::pair{QStringLiteral("mascot.phase.waiting"), M::thinking};
    case C::thinking:
        return std::pair{QStringLiteral("mascot.phase.thinking"), M::thinking};
    case C::permission:
        return std::pair{QStringLiteral("mascot.phase.permission"), M::surprised};
    case C::tool:
        break;
    }
    switch (phase.tool) {
    case ChatMascotTool::web: return std::pair{QStringLiteral("mascot.phase.web"), M::working};
    case ChatMascotTool::files: return std::pair{QStringLiteral("mascot.phase.files"), M::working};
    case ChatMascotTool::edit: return std::pair{QStringLiteral("mascot.phase.edit"), M::working};
    case ChatMascotTool::shell: return std::pair{QStringLiteral("mascot.phase.shell"), M::working};
    case ChatMascotTool::media: return std::pair{QStringLiteral("mascot.phase.media"), M::happy};
    case ChatMascotTool::helper: return std::pair{QStringLiteral("mascot.phase.helper"), M::proud};
    case ChatMascotTool::plan: return std::pair{QStringLiteral("mascot.phase.plan"), M::thinking};
    case ChatMascotTool::other: return std::pair{QStringLiteral("mascot.phase.tool"), M::working};
    }
    return std::nullopt;
}

void ChatMascotModel::restartCaptionTask()
{
    // The delay spares short pauses a caption. If waiting starts at 0 ms as generation 5 and
    // writing follows at 900, the generation becomes 6, and the timer firing at 1500 finds 5
    // outdated and says nothing.
    const quint64 generation = ++m_captionGeneration; // cancels the task of the previous phase
    using C = ChatMascotPhase::Case;
    if (m_phase.which == C::waiting || m_phase.which == C::thinking) {
        m_time.after(captionDelayMs, this, [this, generation] {
            if (generation == m_captionGeneration)
                showCaption(m_phase);
        });
    } else {
        showCaption(m_phase);
    }
}

void ChatMascotModel::showCaption(ChatMascotPhase phase)
{
    const auto entry = caption(phase);
    if (!entry)
        return;
    // Permission skips both tests, so it is spoken on each new prompt, even outside a run.
    if (phase.which != ChatMascotPhase::Case::permission) {
        // Each phase of a run (each tool kind by itself) is captioned once.
        if (!m_isSending || m_spoken.contains(phase.key()))
            return;
        // The key keeps tool kinds apart: files gives 3 * 16 + 1 = 49 and web 48. Tool values must
        // stay below 16, or they would run into the keys of the next phase.
        m_spoken.insert(phase.key());
    }
    say(localized(entry->first), entry->second);
}

void ChatMascotModel::say(const QString &text, MascotMood mood)
{
    // The spoken mood travels inside the line; the cue's own mood is the same happy value for
    // every line.
    m_cue = MascotCue{++m_cueCount, MascotLine{text, mood}, MascotMood::happy};
    emit cueChanged();
}

// Built on each call so the texts follow the current language. The match is by text, so a reply
// stored in another language isn't recognized here.
QSet<QString> ChatMascotModel::offlineTexts()
{
    return {APIError(APIError::Case::offline).errorDescription(), APIError(APIError::Case::timeout).errorDescription(),
            APIError(APIError::Case::cannotReachServer).errorDescription(),
            APIError(APIError::Case::secureConnectionFailed).errorDescription(),
            localized(QStringLiteral("chat.error.networkOff"))};
}

void ChatMascotModel::reactToError(MessageRecord *message)
{
    const QString content = message->content();
    // Tested first, so a stopped reply is answered as stopped even while the network is down.
    if (content == localized(QStringLiteral("chat.stopped")))
        say(localized(QStringLiteral("mascot.phase.stopped")), MascotMood::surprised);
    else if (offline() || offlineTexts().contains(content))
        say(localized(QStringLiteral("mascot.phase.offline")), MascotMood::offline);
    else
        say(localized(QStringLiteral("mascot.phase.error")), MascotMood::crying);
}

// --- what the talking mascot gets ------------------------------------------------------------

MascotMood ChatMascotModel::baseMood() const
{
    using C = ChatMascotPhase::Case;
    switch (m_phase.which) {
    case C::waiting:
    case C::thinking:
        return MascotMood::thinking;
    case C::idle:
        if (offline())
            return MascotMood::offline;
        return m_isTyping ? MascotMood::happy : MascotMood::idle;
    case C::permission:
        return MascotMood::surprised;
    case C::tool:
    case C::writing:
        return MascotMood::working;
    }
    return MascotMood::idle;
}

QList<MascotLineGroup> ChatMascotModel::tips() const
{
    // Each condition adds a group of its own, so both tips can be present, the offline one first;
    // with neither, the list is empty.
    QList<MascotLineGroup> groups;
    if (offline())
        groups.append({MascotLine{localized(QStringLiteral("mascot.phase.offline")), MascotMood::offline}});
    if (!m_hasModel)
        groups.append({MascotLine{localized(QStringLiteral("mascot.tip.noModel")), MascotMood::thinking}});
    return groups;
}

QList<MascotLine> ChatMascotModel::busyLines() const
{
    if (!m_isSending)
        return {};
    return {MascotLine{localized(QStringLiteral("mascot.busy1")), MascotMood::working},
            MascotLine{localized(QStringLiteral("mascot.busy2")), MascotMood::working},
            MascotLine{localized(QStringLiteral("mascot.busy3")), MascotMood::proud}};
}

} // namespace halvern
