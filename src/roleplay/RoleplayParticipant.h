#pragma once

#include "roleplay/RoleCard.h"

namespace halvern {

// One member of a story's cast, the player included: a copy of a character made when the
// story was set up or the character joined.
class RoleplayParticipant : public JSONBacked<RoleplayParticipant> {
public:
    using JSONBacked::JSONBacked;

    // A character of the cast: "p_" + the character's id, its name and prompt, "modelId" null,
    // and the optional looks and lines only when the character has them.
    static RoleplayParticipant fromRole(const RoleCard &role);
    // The player: from the chosen character, or without one under `fallbackName`.
    static RoleplayParticipant fromUserRole(const std::optional<RoleCard> &role, const QString &fallbackName);

    QString name() const { return jsonString("name", raw); }
    QString prompt() const { return jsonString("prompt", raw); }
    QString avatar() const { return jsonString("avatar", raw); }
    bool isUser() const { return jsonFlag("isUser", raw); }
    // The character it was copied from; none when null or absent.
    std::optional<QString> sourceCharacterID() const { return jsonOptionalString("sourceCharacterId", raw); }
    // The model override of this participant; none when null, absent or empty.
    std::optional<QString> modelID() const { return nonEmptyString("modelId", raw); }
};

} // namespace halvern
