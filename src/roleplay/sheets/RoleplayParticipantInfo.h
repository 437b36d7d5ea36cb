#pragma once

#include "roleplay/RoleplayParticipant.h"
#include "roleplay/portraits/RoleplayAlbum.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace halvern {

class RoleplayStore;

// What the participant sheet shows of one participant of a running story: who it is, its
// affection, its portraits and texts (likes and dislikes from its library character while that
// has any), and the nickname being edited. The story screen makes it and answers its requests.
class RoleplayParticipantInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the story screen")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString avatar READ avatar CONSTANT)
    Q_PROPERTY(QString participantID READ participantID CONSTANT)
    Q_PROPERTY(QString sessionID READ sessionID CONSTANT)
    Q_PROPERTY(QString genderKey READ genderKey CONSTANT)
    Q_PROPERTY(bool hasAffection READ hasAffection CONSTANT)
    Q_PROPERTY(int affection READ affectionValue CONSTANT)
    Q_PROPERTY(QStringList playedEvents READ playedEvents CONSTANT)
    Q_PROPERTY(bool showsStageEvents READ showsStageEvents CONSTANT)
    Q_PROPERTY(bool showsPresence READ showsPresence CONSTANT)
    Q_PROPERTY(QString absentReason READ absentReasonText NOTIFY presenceChanged)
    Q_PROPERTY(bool isAbsent READ isAbsent NOTIFY presenceChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY presenceChanged)
    Q_PROPERTY(QString presenceReason READ presenceReason WRITE setPresenceReason NOTIFY presenceChanged)
    Q_PROPERTY(bool presenceWorking READ presenceWorking NOTIFY presenceChanged)
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY presenceChanged)
    Q_PROPERTY(bool canReturn READ canReturn NOTIFY presenceChanged)
    Q_PROPERTY(halvern::RoleplayAlbum *album READ album CONSTANT)
    Q_PROPERTY(QString appearance READ appearance CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QString likes READ likes NOTIFY preferencesChanged)
    Q_PROPERTY(QString dislikes READ dislikes NOTIFY preferencesChanged)
    Q_PROPERTY(QString nicknameDraft READ nicknameDraft WRITE setNicknameDraft NOTIFY nicknameDraftChanged)

public:
    struct Inputs {
        RoleplayParticipant participant;
        std::optional<int> affection;
        QPointer<RoleplayAlbum> album; // none for the player
        QString sessionID;
        QStringList playedEvents;      // raw stage values
        std::optional<QString> nickname;
        bool takesNickname = false;    // the screen saves an edited nickname
        bool takesPresence = false;    // the screen changes presence (characters only)
        std::optional<QString> absentReason;
        bool isBusy = false;
        // Sends the character away (true) or back with a reason; true when it went through.
        std::function<QCoro::Task<bool>(bool leave, QString reason)> changePresence;
        // The character's away reason now (none while present), and whether the story is busy,
        // read again after a change.
        std::function<std::optional<QString>()> currentAbsentReason;
        std::function<bool()> storyBusy;
    };

    RoleplayParticipantInfo(Inputs inputs, RoleplayStore &store, QObject *parent = nullptr);

    // The likes and dislikes shown: the library character's while it has either, else the
    // participant's own copy.
    static std::pair<QString, QString> preferences(const RoleplayParticipant &participant, const QList<RoleCard> &roles);

    QString name() const { return m_inputs.participant.name(); }
    QString avatar() const { return m_inputs.participant.avatar(); }
    QString participantID() const { return m_inputs.participant.id(); }
    QString sessionID() const { return m_inputs.sessionID; }
    QString genderKey() const;
    bool hasAffection() const { return m_inputs.affection.has_value(); }
    int affectionValue() const { return m_inputs.affection.value_or(0); }
    QStringList playedEvents() const { return m_inputs.playedEvents; }
    bool showsStageEvents() const { return hasAffection() && m_inputs.takesNickname; }
    bool showsPresence() const { return m_inputs.takesPresence; }
    QString absentReasonText() const { return m_inputs.absentReason.value_or(QString()); }
    bool isAbsent() const { return m_inputs.absentReason.has_value(); }
    bool isBusy() const { return m_inputs.isBusy; }
    RoleplayAlbum *album() const { return m_inputs.album; }
    QString appearance() const { return jsonString("appearance", m_inputs.participant.raw); }
    QString prompt() const { return m_inputs.participant.prompt(); }
    QString likes() const;
    QString dislikes() const;
    QString presenceReason() const { return m_presenceReason; }
    void setPresenceReason(const QString &reason);
    bool presenceWorking() const { return m_presenceWorking; }
    bool canLeave() const { return !m_presenceWorking && !isBusy() && !m_presenceReason.trimmed().isEmpty(); }
    bool canReturn() const { return !m_presenceWorking && !isBusy(); }
    // Sends the character away or calls it back; the field empties when it went through.
    QCoro::Task<> submitPresence(bool leave);
    Q_INVOKABLE void runSubmitPresence(bool leave);
    // The story's busy state or the character's presence changed.
    void refreshPresence();

    QString nicknameDraft() const { return m_nicknameDraft; }
    void setNicknameDraft(const QString &draft);
    bool nicknameEdited() const { return m_nicknameEdited; }

    // The sheet came on screen: the draft starts from the stored nickname, the album loads.
    Q_INVOKABLE void appear();
    // The sheet goes away: an edited nickname goes back to the screen.
    Q_INVOKABLE void finish();

signals:
    void preferencesChanged();
    void nicknameDraftChanged();
    void saveNickname(const QString &nickname);
    void presenceChanged();

private:
    Inputs m_inputs;
    RoleplayStore &m_store;
    QString m_nicknameDraft;
    bool m_nicknameEdited = false;
    bool m_finished = false;
    QString m_presenceReason;
    bool m_presenceWorking = false;
};

} // namespace halvern
