/*
 * Converts portrait records, drawing targets and price quotes between JSON and typed values. A
 * record read by fromJSON() can yield a target through target(), and the target's json() writes
 * the fields that identify the picture to draw. Kind and status pass through two text tables,
 * while the stage uses the affection stage's own conversion.
 */
#include "roleplay/RoleplayPortrait.h"

#include "model/account/JsonNumber.h"

#include <QHash>

namespace halvern {

namespace {
// Positions in both tables are cast to Kind and Status and back, so each must keep its enum's
// order.
constexpr std::array<const char *, 3> kindValues{"portrait", "cg", "avatar"};
constexpr std::array<const char *, 3> statusValues{"pending", "ready", "failed"};

template<typename E, size_t N>
std::optional<E> fromTable(const std::array<const char *, N> &table, const QString &text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == QLatin1String(table[i]))
            return E(i);
    return std::nullopt;
}

std::optional<qint64> truncated(const char *key, const JSONObject &object)
{
    // An absent key gives nothing before any conversion; a value that is present is left to
    // checkedInteger.
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return AccountService::checkedInteger(*it);
}
} // namespace

std::optional<RoleplayPortrait::Kind> RoleplayPortrait::kindFromRaw(const QString &text)
{
    return fromTable<Kind>(kindValues, text);
}

std::optional<RoleplayPortrait::Status> RoleplayPortrait::statusFromRaw(const QString &text)
{
    return fromTable<Status>(statusValues, text);
}

QString RoleplayPortrait::rawValue(Kind kind)
{
    return QString::fromLatin1(kindValues[size_t(kind)]);
}

QString RoleplayPortrait::rawValue(Status status)
{
    return QString::fromLatin1(statusValues[size_t(status)]);
}

std::optional<RoleplayPortrait> RoleplayPortrait::fromJSON(const JSONObject &object)
{
    // Only the id and a known kind are required. Without either the whole record is refused, while
    // the other fields fall back to an empty value or a default.
    const auto id = nonEmptyString("id", object);
    const auto kind = kindFromRaw(jsonString("kind", object));
    if (!id || !kind)
        return std::nullopt;
    RoleplayPortrait portrait;
    portrait.id = *id;
    portrait.roleID = nonEmptyString("roleId", object);
    portrait.sessionID = nonEmptyString("sessionId", object);
    portrait.participantID = nonEmptyString("participantId", object);
    portrait.participantName = nonEmptyString("participantName", object).value_or(QString());
    portrait.kind = *kind;
    portrait.stage = RoleplayAffection::stageFromRaw(jsonString("stage", object));
    // A missing or unknown status reads as failed, so such a record is never taken for pending or
    // ready.
    portrait.status = statusFromRaw(jsonString("status", object)).value_or(Status::failed);
    portrait.error = nonEmptyString("error", object);
    portrait.model = nonEmptyString("model", object).value_or(QString());
    portrait.createdAt = roleplayDate(jsonNumber("createdAt", object));
    return portrait;
}

std::optional<RoleplayPortraitTarget> RoleplayPortrait::target() const
{
    // An avatar belongs to a role, whereas the other kinds belong to a participant within a
    // session, so each branch demands different ids.
    if (kind == Kind::avatar) {
        if (!roleID)
            return std::nullopt;
        // The stage and any session ids are left out here, as the role id is left out below. Two
        // records of the same avatar therefore give targets that hash alike, whatever else they
        // carry.
        return RoleplayPortraitTarget{QString(), QString(), Kind::avatar, std::nullopt, roleID};
    }
    if (!sessionID || !participantID)
        return std::nullopt;
    return RoleplayPortraitTarget{*sessionID, *participantID, kind, stage, std::nullopt};
}

JSONObject RoleplayPortraitTarget::json() const
{
    // An avatar's body holds just the kind and role id; session and participant keys appear only
    // in the form below.
    if (kind == RoleplayPortrait::Kind::avatar && roleID)
        return {{"kind", "avatar"}, {"roleId", roleID->toStdString()}};
    JSONObject body = {{"sessionId", sessionID.toStdString()},
                       {"participantId", participantID.toStdString()},
                       {"kind", RoleplayPortrait::rawValue(kind).toStdString()}};
    // A scene picture is drawn whatever the stage; only a portrait names one.
    if (kind == RoleplayPortrait::Kind::portrait && stage)
        body["stage"] = RoleplayAffection::rawValue(*stage).toStdString();
    return body;
}

std::size_t qHash(const RoleplayPortraitTarget &target, std::size_t seed)
{
    return qHashMulti(seed, target.sessionID, target.participantID, int(target.kind),
                      target.stage ? int(*target.stage) : -1, target.roleID.value_or(QStringLiteral("\x01")));
}

RoleplayPortraitQuote RoleplayPortraitQuote::fromJSON(const JSONObject &object)
{
    RoleplayPortraitQuote quote;
    quote.unlocked = jsonFlag("unlocked", object);
    quote.value = truncated("value", object);
    quote.required = truncated("required", object);
    // Must be set before the next line, which uses it as the display name when "modelName" is
    // absent.
    quote.model = jsonString("model", object);
    quote.modelName = jsonOptionalString("modelName", object).value_or(quote.model);
    quote.priceUSD = jsonNumber("priceUsd", object);
    return quote;
}

} // namespace halvern
