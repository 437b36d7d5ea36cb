#pragma once

#include "mascot/core/MascotMood.h"
#include "mascot/core/MascotTime.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// What all talking mascots of the process share: statuses already said, the greeting, the pet
// and busy rotations and the tip bag. Main thread only; never reset while the app runs.
struct TalkingMascotShared {
    QSet<QString> spokenStatuses;
    bool greeted = false;
    int petCount = 0;
    int busyCount = 0;
    QList<int> tipBag;
    int tipBagSize = 0;
    std::optional<int> lastTip;
    // When the floating mascot was last dropped; a tap right after a drop is the drop's click.
    qint64 dragEndedAt = MascotTime::distantPast;

    static TalkingMascotShared &instance();
    // Tests start each case from a fresh process state.
    static void resetForTests();
};

// The mascot that speaks: its face, the bubble with a queue of lines, a status said once per
// process, cues from its host, dozing after 40 s without activity, taps (wake, skip, tips, a poke
// streak that ends dizzy) and pets. Every timer runs on MascotTime and dies with the model.
class TalkingMascotModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString baseMood READ baseMoodName WRITE setBaseMoodName NOTIFY baseMoodChanged)
    Q_PROPERTY(QVariant status READ statusValue WRITE setStatusValue NOTIFY statusChanged)
    Q_PROPERTY(QVariant statusID READ statusID WRITE setStatusID NOTIFY statusIDChanged)
    Q_PROPERTY(QVariant cue READ cueValue WRITE setCueValue NOTIFY cueChanged)
    Q_PROPERTY(QVariant tips READ tipsValue WRITE setTipsValue NOTIFY tipsChanged)
    Q_PROPERTY(QVariant busyLines READ busyLinesValue WRITE setBusyLinesValue NOTIFY busyLinesChanged)
    Q_PROPERTY(bool canDoze READ canDoze WRITE setCanDoze NOTIFY canDozeChanged)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)
    Q_PROPERTY(QString face READ faceName NOTIFY faceChanged)
    Q_PROPERTY(QString bubble READ bubble NOTIFY bubbleChanged)
    Q_PROPERTY(bool asleep READ asleep NOTIFY faceChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY bubbleChanged)

public:
    static constexpr qint64 queuedLineMs = 2800;
    static constexpr qint64 lastLineMs = 4000;
    static constexpr qint64 reactionMs = 2500;
    static constexpr qint64 statusRecordMs = 1000;
    static constexpr qint64 dozeMs = 40000;
    static constexpr qint64 streakMs = 800;
    static constexpr qint64 afterPetMs = 800;
    static constexpr qint64 afterDragMs = 400;

    explicit TalkingMascotModel(QObject *parent = nullptr);

    // --- inputs ---
    MascotMood baseMood() const { return m_baseMood; }
    void setBaseMood(MascotMood mood);
    std::optional<MascotLine> status() const { return m_status; }
    void setStatus(const std::optional<MascotLine> &status);
    QVariant statusID() const { return m_statusID; }
    void setStatusID(const QVariant &id);
    std::optional<MascotCue> cue() const { return m_cue; }
    void setCue(const std::optional<MascotCue> &cue);
    QList<MascotLineGroup> tips() const { return m_tips; }
    void setTips(const QList<MascotLineGroup> &tips);
    QList<MascotLine> busyLines() const { return m_busyLines; }
    void setBusyLines(const QList<MascotLine> &lines);
    bool canDoze() const { return m_canDoze; }
    void setCanDoze(bool value);
    bool held() const { return m_held; }
    void setHeld(bool value);

    // --- state ---
    MascotMood face() const;
    QString faceName() const { return MascotMoods::name(face()); }
    QString bubble() const { return m_bubble.value_or(QString()); }
    bool hasBubble() const { return m_bubble.has_value(); }
    std::optional<MascotMood> speakingMood() const { return m_speakingMood; }
    bool asleep() const { return m_asleep; }
    int pendingCount() const { return int(m_pending.size()); }
    int pokeStreak() const { return m_pokeStreak; }
    QString accessibleValue() const;

    // --- actions ---
    Q_INVOKABLE void tap();
    Q_INVOKABLE void pet();
    void speak(const QList<MascotLine> &lines);
    void react(MascotMood mood);

    // The greeting for the hour of `at` (local time).
    static MascotLine greeting(const QDateTime &at);
    // The nine built-in tip groups, resolved now.
    static QList<MascotLineGroup> chatTips();
    // The next group of a tap on a quiet mascot without busy lines.
    MascotLineGroup pickLine();

    // The first appearance (QML calls it when the component is complete).
    void appear();
    void classBegin() override {}
    void componentComplete() override { appear(); }

    // QML forms of the inputs.
    QString baseMoodName() const { return MascotMoods::name(m_baseMood); }
    void setBaseMoodName(const QString &name);
    QVariant statusValue() const;
    void setStatusValue(const QVariant &value);
    QVariant cueValue() const;
    void setCueValue(const QVariant &value);
    QVariant tipsValue() const { return groupsToVariant(m_tips); }
    void setTipsValue(const QVariant &value) { setTips(groupsFromVariant(value)); }
    QVariant busyLinesValue() const { return linesToVariant(m_busyLines); }
    void setBusyLinesValue(const QVariant &value) { setBusyLines(linesFromVariant(value)); }

signals:
    void baseMoodChanged();
    void statusChanged();
    void statusIDChanged();
    void cueChanged();
    void tipsChanged();
    void busyLinesChanged();
    void canDozeChanged();
    void heldChanged();
    void faceChanged();
    void bubbleChanged();

private:
    void showNext();
    void bumpActivity();
    void runStatusTask();
    void runDozeTask();
    void setAsleep(bool value);
    void setSpeaking(std::optional<QString> bubble, std::optional<MascotMood> mood);
    QString statusKey() const;

    MascotTime &m_time;
    bool m_appeared = false;

    MascotMood m_baseMood = MascotMood::idle;
    std::optional<MascotLine> m_status;
    QVariant m_statusID = 0;
    std::optional<MascotCue> m_cue;
    QList<MascotLineGroup> m_tips;
    QList<MascotLine> m_busyLines;
    bool m_canDoze = true;
    bool m_held = false;

    std::optional<QString> m_bubble;
    std::optional<MascotMood> m_speakingMood;
    quint64 m_bubbleToken = 0;
    QList<MascotLine> m_pending;
    bool m_asleep = false;
    quint64 m_activity = 0;
    int m_pokeStreak = 0;
    qint64 m_lastTap;
    qint64 m_lastPet;
    quint64 m_statusGeneration = 0;
    quint64 m_dozeGeneration = 0;
};

} // namespace halvern
