/*
 * Derives affection values and the stage events already played by replaying two logs held in the
 * story's config. Nothing is written back: both replays first collect the ids of the given
 * messages and skip records that name any other message. Values stay between -100 and 100, and a
 * table of lower bounds turns a value into a stage, whose raw text also ends the text keys.
 */
#include "roleplay/RoleplayAffection.h"

#include <algorithm>
#include <cmath>

namespace halvern::RoleplayAffection {

namespace {

// Indexed by the numeric value of Stage, so the entries must follow the enum's order; stage() also
// needs them ascending.
constexpr std::array<int, 8> lowerBounds{-100, -60, -30, 0, 20, 40, 60, 80};
constexpr qint64 startingValue = 10;

// Rounds halves away from zero and keeps the result inside [low, high]. A value that is not
// finite has no meaning here and counts as `fallback`, so a damaged log never breaks a story.
qint64 roundedWithin(double value, qint64 low, qint64 high, qint64 fallback)
{
    if (!std::isfinite(value))
        return fallback;
    // The clamp runs on doubles before the cast, because converting a double that does not fit
    // into qint64 is undefined.
    return qint64(std::clamp(std::round(value), double(low), double(high)));
}

} // namespace

QSet<QString> messageIDs(const QList<RoleplayMessage> &messages)
{
    QSet<QString> seen;
    for (const RoleplayMessage &message : messages)
        seen.insert(message.id());
    return seen;
}

int lowerBound(Stage stage)
{
    return lowerBounds[size_t(stage)];
}

bool allowsNickname(Stage stage)
{
    return stage == Stage::close || stage == Stage::beloved;
}

Stage stage(qint64 value)
{
    // The last stage whose bound does not exceed the value wins: 45 passes the bounds up to 40 and
    // ends at trusted, and -10 stops at dislike. Below -100 no bound passes, so the initial
    // stranger remains.
    Stage result = Stage::stranger;
    for (Stage candidate : allStages)
        if (lowerBound(candidate) <= value)
            result = candidate;
    return result;
}

QString titleKey(Stage stage)
{
    return QStringLiteral("roleplay.affection.stage.") + rawValue(stage);
}

QString eventKey(Stage stage)
{
    return QStringLiteral("roleplay.event.") + rawValue(stage);
}

const QList<Stage> &portraitStages()
{
    static const QList<Stage> stages{Stage::stranger, Stage::familiar, Stage::trusted, Stage::close, Stage::beloved};
    return stages;
}

QHash<QString, qint64> values(const JSONObject &config, const QList<RoleplayMessage> &messages)
{
    QHash<QString, qint64> result;
    if (!RoleplaySession::affectionEnabled(config) || !RoleplaySession::userParticipant(config))
        return result;
    const auto baseIt = config.find("affectionBase");
    const JSONObject bases = baseIt != config.end() && baseIt->is_object() ? *baseIt : JSONObject::object();
    for (const RoleplayParticipant &participant : RoleplaySession::characterParticipants(config)) {
        const QString id = participant.id();
        const auto base = jsonNumber(id.toUtf8().constData(), bases);
        // This loop also fixes which ids the log below may change, since entries for ids not yet
        // in `result` are dropped. A missing base becomes 10.
        result[id] = base ? roundedWithin(*base, -100, 100, startingValue) : startingValue;
    }
    const QSet<QString> seen = messageIDs(messages);
    for (const JSONValue &entry : jsonArray("affectionLog", config)) {
        if (!entry.is_object())
            continue;
        const auto messageID = jsonOptionalString("m", entry);
        const auto participantID = jsonOptionalString("p", entry);
        if (!messageID || !seen.contains(*messageID) || !participantID || !result.contains(*participantID))
            continue;
        // One entry lowers the value by at most 10 and raises it by at most 5: a logged 8 counts
        // as 5, -12 as -10 and 2.5 as 3. A missing delta adds 0.
        const qint64 delta = roundedWithin(jsonNumber("d", entry).value_or(0), -10, 5, 0);
        qint64 &value = result[*participantID];
        // Clamping after each entry makes the log's order matter: from 98, +5 and then -10 give
        // 100 and then 90, while a single clamp of the sum would give 93.
        value = std::clamp<qint64>(value + delta, -100, 100);
    }
    return result;
}

QList<RoleplayStageEvent> playedEvents(const JSONObject &config, const QList<RoleplayMessage> &messages)
{
    QList<RoleplayStageEvent> events;
    if (!RoleplaySession::affectionEnabled(config))
        return events;
    const QSet<QString> seen = messageIDs(messages);
    for (const JSONValue &entry : jsonArray("affectionEvents", config)) {
        if (!entry.is_object())
            continue;
        const auto participantID = jsonOptionalString("p", entry);
        const auto stageValue = stageFromRaw(jsonString("s", entry));
        const auto messageID = jsonOptionalString("m", entry);
        // Stages compare in enum order, so only familiar and warmer ones count as events. The
        // participant id only has to be present; it is not matched against the cast as in
        // values().
        if (!participantID || !stageValue || *stageValue <= Stage::stranger || !messageID || !seen.contains(*messageID))
            continue;
        events.append({*participantID, *stageValue, *messageID});
    }
    return events;
}

} // namespace halvern::RoleplayAffection
