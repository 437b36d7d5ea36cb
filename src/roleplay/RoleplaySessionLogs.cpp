// The bookkeeping the story engine and the join sheet write into a story configuration, and the
// readers that replay it. Every writer changes the given object in place; the caller stores it back.
#include "roleplay/RoleplayAffection.h"

#include <QTextBoundaryFinder>
#include <QUuid>

namespace halvern {

namespace {

// Counted in user-perceived characters, not UTF-16 units, so a stored nickname can be longer than
// 12 QChars.
constexpr qsizetype nicknameLength = 12;
// Counts the whole cast, including the user's participant.
constexpr qsizetype participantLimit = 8;

// Returns a copy, so a writer has to put the changed object back under its key. A mistyped value
// reads as empty and is replaced by that write.
JSONObject objectAt(const char *key, const JSONObject &config)
{
    const auto it = config.find(key);
    return it != config.end() && it->is_object() ? *it : JSONObject::object();
}

// True for an object entry whose string `key` equals `text`; an entry without a string there
// never matches, so it stays in the log.
bool holds(const JSONValue &entry, const char *key, const QString &text)
{
    return entry.is_object() && jsonOptionalString(key, entry) == text;
}

// The first `count` user-perceived characters, so a cut never splits an emoji or an accent.
QString firstGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Each step moves one boundary on. For "abc" and a count of 12 the boundaries are 1, 2 and 3,
    // then -1, so the text comes back whole; a longer text is cut at the twelfth boundary.
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace

bool RoleplaySession::affectionEnabled(const JSONObject &config)
{
    return jsonFlag("affectionEnabled", config);
}

std::optional<QString> RoleplaySession::nickname(const JSONObject &config, const QString &participantID)
{
    // The temporary UTF-8 key lives until the end of the full expression, so its pointer stays
    // valid throughout the lookup.
    const QString text = jsonString(participantID.toUtf8().constData(), objectAt("affectionNicknames", config)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void RoleplaySession::setNickname(const std::optional<QString> &nickname, const QString &participantID, JSONObject &config)
{
    JSONObject nicknames = objectAt("affectionNicknames", config);
    // Trimming comes before the cut, so leading blanks don't use up any of the 12 characters. None
    // and blank both end up as empty text and take the erase branch.
    const QString text = nickname.value_or(QString()).trimmed();
    const std::string key = participantID.toStdString();
    if (text.isEmpty())
        nicknames.erase(key);
    else
        nicknames[key] = firstGraphemes(text, nicknameLength).toStdString();
    config["affectionNicknames"] = std::move(nicknames);
}

void RoleplaySession::recordStageEvent(const QString &participantID, RoleplayAffection::Stage stage,
                                       const std::optional<QString> &messageID,
                                       const std::optional<QString> &nickname, JSONObject &config)
{
    // The event and the nickname are handled independently. Without a message id no event is
    // written, since there would be no message to tie it to. The comparison relies on the stages
    // being declared from coldest to warmest.
    if (messageID && stage > RoleplayAffection::Stage::stranger) {
        const QString raw = RoleplayAffection::rawValue(stage);
        JSONValue kept = JSONValue::array();
        // Only an entry matching both participant and stage is dropped, so the participant's other
        // stages stay. Reaching the same stage at "m3" and again at "m9" leaves one entry, at the
        // end, naming "m9".
        for (const JSONValue &entry : jsonArray("affectionEvents", config))
            if (!(holds(entry, "p", participantID) && holds(entry, "s", raw)))
                kept.push_back(entry);
        kept.push_back({{"p", participantID.toStdString()}, {"s", raw.toStdString()}, {"m", messageID->toStdString()}});
        config["affectionEvents"] = std::move(kept);
    }
    // None or an empty string leaves a stored nickname untouched; calling setNickname with it
    // would erase the nickname.
    if (nickname && !nickname->isEmpty())
        setNickname(nickname, participantID, config);
}

void RoleplaySession::appendAffectionLog(const QString &participantID, const QString &messageID, qint64 delta,
                                         JSONObject &config)
{
    // The list is rebuilt without the old entry and then extended, so deltas for the same pair
    // don't add up: 2 followed by -1 for one message and participant leaves a single entry of -1.
    // Entries for other messages or participants keep their order.
    JSONValue kept = JSONValue::array();
    for (const JSONValue &entry : jsonArray("affectionLog", config))
        if (!(holds(entry, "m", messageID) && holds(entry, "p", participantID)))
            kept.push_back(entry);
    kept.push_back({{"m", messageID.toStdString()}, {"p", participantID.toStdString()}, {"d", delta}});
    config["affectionLog"] = std::move(kept);
}

// Entries are added and never merged, because absentParticipants replays them in log order and
// needs the earlier ones when a later message is deleted.
void RoleplaySession::appendPresence(const QString &participantID, const QString &messageID, bool leave,
                                     const QString &reason, JSONObject &config)
{
    JSONValue log = jsonArray("presenceLog", config);
    log.push_back({{"p", participantID.toStdString()},
                   {"a", leave ? "leave" : "return"},
                   {"m", messageID.toStdString()},
                   {"r", reason.toStdString()}});
    config["presenceLog"] = std::move(log);
}

// Replays the log from the start. With a leave at "m2" and a return at "m6", the participant is
// present; once "m6" is gone from the messages its entry is skipped, and the participant is away
// again with the reason from "m2".
QHash<QString, QString> RoleplaySession::absentParticipants(const JSONObject &config,
                                                            const QList<RoleplayMessage> &messages)
{
    const QSet<QString> seen = RoleplayAffection::messageIDs(messages);
    QHash<QString, QString> away;
    for (const JSONValue &entry : jsonArray("presenceLog", config)) {
        if (!entry.is_object())
            continue;
        const auto participantID = jsonOptionalString("p", entry);
        const auto messageID = jsonOptionalString("m", entry);
        if (!participantID || !messageID || !seen.contains(*messageID))
            continue;
        const auto action = jsonOptionalString("a", entry);
        // A second leave overwrites the reason of the first, and a return without a leave changes
        // nothing. Other actions are ignored.
        if (action == QLatin1String("leave"))
            away[*participantID] = jsonString("r", entry);
        else if (action == QLatin1String("return"))
            away.remove(*participantID);
    }
    return away;
}

// All refusals come before the first write, which is what keeps the configuration unchanged when
// nothing is returned.
std::optional<RoleplayParticipant> RoleplaySession::join(const RoleCard &role, const QString &reason,
                                                         qint64 messageIndex, JSONObject &config)
{
    QList<RoleplayParticipant> cast = participants(config);
    if (cast.size() >= participantLimit)
        return std::nullopt;
    const QString roleID = role.id();
    // Only characters are compared, so a user participant with the same name doesn't block the
    // join. Names have to match exactly, including case.
    for (const RoleplayParticipant &character : characterParticipants(config)) {
        const auto source = character.sourceCharacterID();
        // The same library character, or another one under the same name: either would speak twice.
        if ((source && !source->isEmpty() && *source == roleID) || character.name() == role.name())
            return std::nullopt;
    }
    RoleplayParticipant joined = RoleplayParticipant::fromRole(role);
    // A fresh suffix lets a character join again after leaving the cast.
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
    // Replaces whatever id fromRole set. For role "r1" and suffix "3fa9" the id is "p_r1_3fa9".
    joined.raw["id"] = (QStringLiteral("p_") + roleID + QLatin1Char('_') + suffix).toStdString();

    // Appends to the stored array instead of writing back the parsed cast, so entries that
    // participants() skips survive.
    JSONValue list = jsonArray("participants", config);
    list.push_back(joined.raw);
    config["participants"] = std::move(list);
    JSONValue joins = jsonArray("joinEvents", config);
    // The event carries the new participant id, not the role id, so it stays tied to this
    // particular join if the character joins again later.
    joins.push_back({{"participantId", joined.raw["id"]}, {"reason", reason.toStdString()}, {"joinedAtMessageIndex", messageIndex}});
    config["joinEvents"] = std::move(joins);
    return joined;
}

} // namespace halvern
