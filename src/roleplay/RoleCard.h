#pragma once

#include "roleplay/JSONBacked.h"
#include "roleplay/RoleplayEnums.h"

#include <QDateTime>
#include <QList>

namespace halvern {

// One reference image of a character stored by the service.
struct RoleReference {
    QString id;
    QDateTime createdAt;

    friend bool operator==(const RoleReference &, const RoleReference &) = default;
};

// A character of the user's library, or a temporary character of one story.
class RoleCard : public JSONBacked<RoleCard> {
public:
    using JSONBacked::JSONBacked;

    QString name() const { return jsonString("name", raw); }
    QString description() const { return jsonString("description", raw); }
    QString prompt() const { return jsonString("prompt", raw); }
    QString appearance() const { return jsonString("appearance", raw); }
    QString firstMessage() const { return jsonString("firstMessage", raw); }
    QStringList alternateGreetings() const { return jsonStrings("alternateGreetings", raw); }
    QString exampleDialogue() const { return jsonString("exampleDialogue", raw); }
    QString avatar() const { return jsonString("avatar", raw); }
    QStringList tags() const { return jsonStrings("tags", raw); }
    QString likes() const { return jsonString("likes", raw); }
    QString dislikes() const { return jsonString("dislikes", raw); }
    bool isBuiltin() const { return jsonFlag("builtin", raw); }
    bool isTemporary() const { return jsonFlag("temporary", raw); }
    QString originSessionID() const { return jsonString("originSessionId", raw); }

    // The gender when "gender" holds one of the three raw values; "" and the rest read as none.
    std::optional<RoleplayGender> gender() const;
    // Writes "gender" as its raw value; none writes "".
    void setGender(std::optional<RoleplayGender> gender);

    // The body of a create or update: the editable keys copied when present and not null;
    // "id" only when it is a non-empty string. Flags, references and unknown keys stay out.
    JSONObject requestBody() const;
    // The trimmed "firstMessage" when that leaves text, else the first greeting trimmed.
    QString openingMessage() const;
    // One entry per object element with a string "id"; a missing or non-number "createdAt"
    // reads as the 1970 epoch.
    QList<RoleReference> references() const;
};

} // namespace halvern
