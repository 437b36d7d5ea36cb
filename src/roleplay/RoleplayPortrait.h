#pragma once

#include "roleplay/JSONValue.h"
#include "roleplay/RoleplayAffectionStage.h"

#include <QDateTime>

namespace halvern {

struct RoleplayPortraitTarget;

// A picture the service generated for a story or a character: a participant's portrait at an
// affection stage, a scene picture ("cg") or a character's avatar.
struct RoleplayPortrait {
    enum class Kind { portrait, cg, avatar };
    enum class Status { pending, ready, failed };

    QString id;
    std::optional<QString> roleID;
    std::optional<QString> sessionID;
    std::optional<QString> participantID;
    QString participantName;
    Kind kind = Kind::portrait;
    std::optional<RoleplayAffection::Stage> stage;
    Status status = Status::failed;
    std::optional<QString> error;
    QString model;
    QDateTime createdAt;

    // Nothing when "id" is not a non-empty string or "kind" is not one of the three kinds.
    static std::optional<RoleplayPortrait> fromJSON(const JSONObject &object);
    static std::optional<Kind> kindFromRaw(const QString &text);
    static std::optional<Status> statusFromRaw(const QString &text);
    static QString rawValue(Kind kind);
    static QString rawValue(Status status);

    // What regenerating this picture would ask for; nothing when the ids it needs are missing.
    std::optional<RoleplayPortraitTarget> target() const;

    friend bool operator==(const RoleplayPortrait &, const RoleplayPortrait &) = default;
};

// What to draw: the body of a quote or a generate request.
struct RoleplayPortraitTarget {
    QString sessionID;     // empty for an avatar
    QString participantID; // empty for an avatar
    RoleplayPortrait::Kind kind = RoleplayPortrait::Kind::portrait;
    std::optional<RoleplayAffection::Stage> stage;
    std::optional<QString> roleID;

    // {"kind":"avatar","roleId"} for an avatar with a character; otherwise
    // {"sessionId","participantId","kind"} plus "stage" for a portrait that has one.
    JSONObject json() const;

    friend bool operator==(const RoleplayPortraitTarget &, const RoleplayPortraitTarget &) = default;
};

std::size_t qHash(const RoleplayPortraitTarget &target, std::size_t seed = 0);

// The service's price and unlock state for a target.
struct RoleplayPortraitQuote {
    bool unlocked = false;
    std::optional<qint64> value;    // truncated toward zero
    std::optional<qint64> required; // truncated toward zero
    QString model;
    QString modelName; // the model id when the answer names none
    std::optional<double> priceUSD;

    static RoleplayPortraitQuote fromJSON(const JSONObject &object);

    friend bool operator==(const RoleplayPortraitQuote &, const RoleplayPortraitQuote &) = default;
};

} // namespace halvern
