#pragma once

#include "mascot/core/MascotMood.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ChatStreamTicker;
class MascotTime;
class MessageRecord;
class NetworkMonitor;

// The kind of tool the agent is using, from its tool name (exact, case-sensitive).
enum class ChatMascotTool { web, files, edit, shell, media, helper, plan, other };
ChatMascotTool chatMascotTool(const QString &toolName);

// What a run is doing.
struct ChatMascotPhase {
    enum class Case { idle, waiting, thinking, tool, writing, permission };
    Case which = Case::idle;
    ChatMascotTool tool = ChatMascotTool::other; // only for `tool`

    static ChatMascotPhase of(Case c) { return {c, ChatMascotTool::other}; }
    static ChatMascotPhase using_(ChatMascotTool t) { return {Case::tool, t}; }
    friend bool operator==(const ChatMascotPhase &a, const ChatMascotPhase &b)
    {
        return a.which == b.which && (a.which != Case::tool || a.tool == b.tool);
    }
    int key() const { return int(which) * 16 + (which == Case::tool ? int(tool) : 0); }
    QString name() const;
};

// The chat screen's mascot: follows one conversation's run through its phases (sampled from the
// stream at most every 0.4 s), captions a phase when it begins (once per run; the permission
// prompt every time), reacts when the run ends, to error replies and to the network, and hands
// the talking mascot its resting mood, cues, tips and busy lines. Timers run on MascotTime.
class ChatMascotModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_MOC_INCLUDE("chat/controller/ChatStreamTicker.h")
    Q_MOC_INCLUDE("model/records/MessageRecord.h")
    Q_PROPERTY(halvern::ChatStreamTicker *ticker READ ticker WRITE setTicker NOTIFY tickerChanged)
    Q_PROPERTY(halvern::MessageRecord *latest READ latest WRITE setLatest NOTIFY latestChanged)
    Q_PROPERTY(bool isSending READ isSending WRITE setIsSending NOTIFY isSendingChanged)
    Q_PROPERTY(bool isTyping READ isTyping WRITE setIsTyping NOTIFY isTypingChanged)
    Q_PROPERTY(bool needsPermission READ needsPermission WRITE setNeedsPermission NOTIFY needsPermissionChanged)
    Q_PROPERTY(bool hasModel READ hasModel WRITE setHasModel NOTIFY hasModelChanged)
    Q_PROPERTY(bool showsMascot READ showsMascot NOTIFY showsMascotChanged)
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString baseMood READ baseMoodName NOTIFY baseMoodChanged)
    Q_PROPERTY(QVariant cue READ cueValue NOTIFY cueChanged)
    Q_PROPERTY(QVariant tips READ tipsValue NOTIFY baseMoodChanged)
    Q_PROPERTY(QVariant busyLines READ busyLinesValue NOTIFY isSendingChanged)
    Q_PROPERTY(bool canDoze READ canDoze NOTIFY canDozeChanged)

public:
    static constexpr qint64 sampleMs = 400;
    static constexpr qint64 captionDelayMs = 1500;
    static constexpr qint64 longRunMs = 20000;
    static constexpr qint64 recentErrorMs = 5000;
    static inline const QString showsMascotKey = QStringLiteral("shows_mascot");

    // `network` defaults to the shared monitor.
    explicit ChatMascotModel(QObject *parent = nullptr, NetworkMonitor *network = nullptr);

    // Out of line: the header names these types without their definitions.
    ChatStreamTicker *ticker() const;
    void setTicker(ChatStreamTicker *ticker);
    MessageRecord *latest() const;
    void setLatest(MessageRecord *latest);
    bool isSending() const { return m_isSending; }
    void setIsSending(bool value);
    bool isTyping() const { return m_isTyping; }
    void setIsTyping(bool value);
    bool needsPermission() const { return m_needsPermission; }
    void setNeedsPermission(bool value);
    bool hasModel() const { return m_hasModel; }
    void setHasModel(bool value);

    bool showsMascot() const;
    ChatMascotPhase phase() const { return m_phase; }
    QString phaseName() const { return m_phase.name(); }
    ChatMascotPhase currentPhase() const;
    MascotMood baseMood() const;
    QString baseMoodName() const { return MascotMoods::name(baseMood()); }
    std::optional<MascotCue> cue() const { return m_cue; }
    QVariant cueValue() const { return m_cue ? QVariant(m_cue->toVariant()) : QVariant(); }
    QList<MascotLineGroup> tips() const;
    QVariant tipsValue() const { return groupsToVariant(tips()); }
    QList<MascotLine> busyLines() const;
    QVariant busyLinesValue() const { return linesToVariant(busyLines()); }
    bool canDoze() const { return !m_isSending && !m_isTyping && !m_needsPermission; }

    // The caption of a phase (key and mood); none for idle and writing.
    static std::optional<std::pair<QString, MascotMood>> caption(ChatMascotPhase phase);
    // The texts of a reply that failed for lack of a connection, in the current language.
    static QSet<QString> offlineTexts();

    // The mascot is shown (QML calls it when the component is complete).
    void appear();
    void classBegin() override {}
    void componentComplete() override { appear(); }

signals:
    void tickerChanged();
    void latestChanged();
    void isSendingChanged();
    void isTypingChanged();
    void needsPermissionChanged();
    void hasModelChanged();
    void showsMascotChanged();
    void phaseChanged();
    void baseMoodChanged();
    void cueChanged();
    void canDozeChanged();

private:
    void sample(bool force);
    void setPhase(ChatMascotPhase phase);
    void runStarted();
    void runFinished();
    void checkRecentError();
    void networkChanged(bool offline);
    void restartCaptionTask();
    void showCaption(ChatMascotPhase phase);
    void say(const QString &text, MascotMood mood);
    void reactToError(MessageRecord *message);
    bool offline() const;

    MascotTime &m_time;
    NetworkMonitor *m_network;
    bool m_appeared = false;

    QPointer<ChatStreamTicker> m_ticker;
    QPointer<MessageRecord> m_latest;
    bool m_isSending = false;
    bool m_isTyping = false;
    bool m_needsPermission = false;
    bool m_hasModel = true;

    ChatMascotPhase m_phase;
    std::optional<MascotCue> m_cue;
    qint64 m_cueCount = 0;
    std::optional<qint64> m_startedAt;
    QSet<int> m_spoken;
    qint64 m_lastSample;
    quint64 m_captionGeneration = 0;
    bool m_lastOffline = false;
};

} // namespace halvern
