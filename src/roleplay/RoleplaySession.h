#pragma once

#include "roleplay/RoleplayAffectionStage.h"
#include "roleplay/RoleplayParticipant.h"

#include <QDateTime>
#include <QHash>
#include <QList>

namespace halvern {

class RoleplayMessage;

// A story. Its settings and cast live in the configuration object under "roleplayConfig";
// the configuration readers take that object, and writers change it in place for the caller
// to store back with setRoleplayConfig.
class RoleplaySession : public JSONBacked<RoleplaySession> {
public:
    using JSONBacked::JSONBacked;

    QString kind() const { return jsonString("kind", raw); }
    QString title() const { return jsonString("title", raw); }
    QString model() const { return jsonString("model", raw); }
    QString summary() const { return jsonString("roleplaySummary", raw); }
    QStringList memories() const { return jsonStrings("roleplayMemories", raw); }
    // "updated_at", else "updatedAt", as seconds since 1970; the epoch when neither is a number.
    QDateTime updatedAt() const;

    // "roleplayConfig" when it is an object, else an empty object.
    JSONObject roleplayConfig() const;
    void setRoleplayConfig(JSONObject config) { raw["roleplayConfig"] = std::move(config); }

    // --- readers of a configuration object
    static QList<RoleplayParticipant> participants(const JSONObject &config);
    static void setParticipants(const QList<RoleplayParticipant> &participants, JSONObject &config);
    static std::optional<RoleplayParticipant> userParticipant(const JSONObject &config);
    static QList<RoleplayParticipant> characterParticipants(const JSONObject &config);
    static bool isStoryMode(const JSONObject &config) { return jsonFlag("storyMode", config); }
    static QString narratorModelID(const JSONObject &config) { return jsonString("narratorModelId", config); }
    static QString judgeModelID(const JSONObject &config) { return jsonString("judgeModelId", config); }
    // Unknown or missing values read as smart and normal.
    static RoleplayReplyStrategy replyStrategy(const JSONObject &config);
    static RoleplayReplyLength replyLength(const JSONObject &config);
    // Messages per director turn: 20 when absent, at most 20, and 2 below 3.
    static int storyAutoReplyLimit(const JSONObject &config);
    static QString chapterTitle(const JSONObject &config) { return jsonString("storyChapterTitle", config); }
    static QString scenario(const JSONObject &config) { return jsonString("scenario", config); }
    static QString worldInfo(const JSONObject &config) { return jsonString("worldInfo", config); }
    static QString authorNote(const JSONObject &config) { return jsonString("authorNote", config); }

    // --- bookkeeping of a played story. A record counts only while the message it names is
    // among the messages passed in, so deleting messages rolls it back.
    static bool affectionEnabled(const JSONObject &config);
    // The trimmed nickname; none when absent or blank.
    static std::optional<QString> nickname(const JSONObject &config, const QString &participantID);
    // Stores the first 12 user-perceived characters of the trimmed text; blank or none removes it.
    static void setNickname(const std::optional<QString> &nickname, const QString &participantID, JSONObject &config);
    // One entry per participant and warm stage (a repeat moves to the end); a non-empty
    // nickname is stored whatever the stage.
    static void recordStageEvent(const QString &participantID, RoleplayAffection::Stage stage,
                                 const std::optional<QString> &messageID, const std::optional<QString> &nickname,
                                 JSONObject &config);
    // One delta per message and participant; a later one replaces the earlier.
    static void appendAffectionLog(const QString &participantID, const QString &messageID, qint64 delta,
                                   JSONObject &config);
    static void appendPresence(const QString &participantID, const QString &messageID, bool leave,
                               const QString &reason, JSONObject &config);
    // Participant id to the reason of the leave, for everyone currently away.
    static QHash<QString, QString> absentParticipants(const JSONObject &config, const QList<RoleplayMessage> &messages);
    // Adds the character under a fresh id and records the join; none, and nothing changed, when
    // the cast is full (8) or already holds that character or one of the same name.
    static std::optional<RoleplayParticipant> join(const RoleCard &role, const QString &reason, qint64 messageIndex,
                                                   JSONObject &config);
};

// One message of a story. A message made on the client carries an id beginning "local-"
// until a reload replaces it with the service's.
class RoleplayMessage : public JSONBacked<RoleplayMessage> {
public:
    using JSONBacked::JSONBacked;

    QString role() const { return jsonString("role", raw); }
    QString content() const { return jsonString("content", raw); }
    QString participantID() const { return jsonString("participantId", raw); }
    QString characterName() const { return jsonString("characterName", raw); }
    std::optional<RoleplayInputMode> inputMode() const
    {
        return RoleplayEnum::fromRaw<RoleplayInputMode>(jsonString("inputMode", raw));
    }
    QString turnID() const { return jsonString("turnId", raw); }
    QStringList alternatives() const { return jsonStrings("alternatives", raw); }
    qint64 alternativeIndex() const { return jsonInteger("alternativeIndex", raw); }
    bool isAutoGenerated() const { return jsonFlag("autoGenerated", raw); }
    bool isIncomplete() const { return jsonFlag("incomplete", raw); }
    bool isHidden() const { return jsonFlag("hidden", raw); }
    // "createdAt" seconds since 1970; the epoch when it is not a number.
    QDateTime createdAt() const;
    bool isLocal() const { return id().startsWith(QLatin1String("local-")); }
};

} // namespace halvern
