#pragma once

#include "roleplay/RoleplayAffectionStage.h"
#include "roleplay/RoleplaySession.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace halvern {

// One stage event already played: a character reached a warmer stage at a message.
struct RoleplayStageEvent {
    QString participantID;
    RoleplayAffection::Stage stage;
    QString messageID;

    friend bool operator==(const RoleplayStageEvent &, const RoleplayStageEvent &) = default;
};

inline std::size_t qHash(const RoleplayStageEvent &event, std::size_t seed = 0)
{
    return qHashMulti(seed, event.participantID, int(event.stage), event.messageID);
}

namespace RoleplayAffection {

// The lowest value of the stage.
int lowerBound(Stage stage);
// Only the two warmest stages keep a nickname.
bool allowsNickname(Stage stage);
// The stage a value falls into; a value below -100 counts as stranger.
Stage stage(qint64 value);
// Text keys the views resolve: the stage's title and its event line.
QString titleKey(Stage stage);
QString eventKey(Stage stage);
// The stages a participant's portrait grid shows: stranger upward.
const QList<Stage> &portraitStages();

// Every record counts only while its message is among `messages`, so deleting messages rolls
// affection back without rewriting the logs.

// The ids of the messages that still exist: only records naming one of them count.
QSet<QString> messageIDs(const QList<RoleplayMessage> &messages);

// Participant id to affection value, one per character; empty when affection is off or the
// story has no player.
QHash<QString, qint64> values(const JSONObject &config, const QList<RoleplayMessage> &messages);
// The stage events played so far, in log order; empty when affection is off.
QList<RoleplayStageEvent> playedEvents(const JSONObject &config, const QList<RoleplayMessage> &messages);

} // namespace RoleplayAffection

} // namespace halvern
