/*
 * Reads a story's dates, settings and cast from its JSON, using defaults for missing or mistyped
 * values. Nothing is cached, so each call sees the current JSON. The cast readers return copies: a
 * changed participant reaches the session only after setParticipants has written it to the
 * configuration and setRoleplayConfig has stored that.
 */
#include "roleplay/RoleplaySession.h"

#include <cmath>

namespace halvern {

QDateTime RoleplaySession::updatedAt() const
{
    // A mistyped "updated_at" reads as absent, so "updatedAt" is asked then.
    if (const auto seconds = jsonNumber("updated_at", raw))
        return roleplayDate(seconds);
    return roleplayDate(jsonNumber("updatedAt", raw));
}

JSONObject RoleplaySession::roleplayConfig() const
{
    const auto it = raw.find("roleplayConfig");
    if (it == raw.end() || !it->is_object())
        return JSONObject::object();
    return *it;
}

QList<RoleplayParticipant> RoleplaySession::participants(const JSONObject &config)
{
    QList<RoleplayParticipant> list;
    const auto it = config.is_object() ? config.find("participants") : config.end();
    if (it == config.end() || !it->is_array())
        return list;
    // Entries that are not objects are skipped, so writing this list back with setParticipants
    // drops them from the configuration.
    for (const auto &element : *it)
        if (element.is_object())
            list.append(RoleplayParticipant(element));
    return list;
}

void RoleplaySession::setParticipants(const QList<RoleplayParticipant> &participants, JSONObject &config)
{
    JSONValue list = JSONValue::array();
    for (const RoleplayParticipant &participant : participants)
        list.push_back(participant.raw);
    config["participants"] = std::move(list);
}

std::optional<RoleplayParticipant> RoleplaySession::userParticipant(const JSONObject &config)
{
    // The first user entry wins if the cast holds several.
    for (const RoleplayParticipant &participant : participants(config))
        if (participant.isUser())
            return participant;
    return std::nullopt;
}

QList<RoleplayParticipant> RoleplaySession::characterParticipants(const JSONObject &config)
{
    QList<RoleplayParticipant> list;
    for (const RoleplayParticipant &participant : participants(config))
        if (!participant.isUser())
            list.append(participant);
    return list;
}

RoleplayReplyStrategy RoleplaySession::replyStrategy(const JSONObject &config)
{
    return RoleplayEnum::fromRaw<RoleplayReplyStrategy>(jsonString("replyStrategy", config))
        .value_or(RoleplayReplyStrategy::smart);
}

RoleplayReplyLength RoleplaySession::replyLength(const JSONObject &config)
{
    return RoleplayEnum::fromRaw<RoleplayReplyLength>(jsonString("replyLength", config))
        .value_or(RoleplayReplyLength::normal);
}

int RoleplaySession::storyAutoReplyLimit(const JSONObject &config)
{
    const auto value = jsonNumber("storyAutoReplyLimit", config);
    // NaN has to be caught here: it fails both comparisons below and would reach the int
    // conversion, which is undefined for it.
    if (!value || std::isnan(*value))
        return 20;
    // The fraction is cut before the range test: 2.9 becomes 2 and gives 2, 3.7 gives 3, and 25
    // gives 20. Clamping as a double keeps huge values away from the int conversion.
    const double limit = std::trunc(*value);
    if (limit < 3)
        return 2;
    return limit > 20 ? 20 : int(limit);
}

QDateTime RoleplayMessage::createdAt() const
{
    return roleplayDate(jsonNumber("createdAt", raw));
}

} // namespace halvern
