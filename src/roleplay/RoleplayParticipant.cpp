/*
 * Builds the JSON object of a cast member by copying fields out of a role card, so the member does
 * not follow later edits of that card. Characters and the player share the copied looks, but only
 * characters receive greetings, example dialogue, likes and dislikes.
 */
#include "roleplay/RoleplayParticipant.h"

namespace halvern {

namespace {

void copyLooks(const RoleCard &role, JSONObject &object)
{
    if (role.gender())
        object["gender"] = RoleplayEnum::rawValue(*role.gender()).toStdString();
    // Empty or missing texts leave the key out altogether instead of storing an empty string.
    for (const char *key : {"avatar", "appearance"})
        if (const auto text = nonEmptyString(key, role.raw))
            object[key] = text->toStdString();
}

} // namespace

RoleplayParticipant RoleplayParticipant::fromRole(const RoleCard &role)
{
    JSONObject object = JSONObject::object();
    const std::string roleID = role.id().toStdString();
    // A role with id "7" becomes participant "p_7" and keeps "7" as its source id. The prefix also
    // keeps a role whose id is "user" apart from the player's fixed id.
    object["id"] = "p_" + roleID;
    object["sourceCharacterId"] = roleID;
    object["name"] = role.name().toStdString();
    object["prompt"] = role.prompt().toStdString();
    // Null means no model override: modelID() then returns nothing.
    object["modelId"] = nullptr;
    copyLooks(role, object);
    for (const char *key : {"firstMessage", "exampleDialogue", "likes", "dislikes"})
        if (const auto text = nonEmptyString(key, role.raw))
            object[key] = text->toStdString();
    // Copied as stored JSON, and read only after the check has shown that the card has greetings.
    if (!role.alternateGreetings().isEmpty())
        object["alternateGreetings"] = role.raw["alternateGreetings"];
    return RoleplayParticipant(std::move(object));
}

RoleplayParticipant RoleplayParticipant::fromUserRole(const std::optional<RoleCard> &role, const QString &fallbackName)
{
    JSONObject object = JSONObject::object();
    object["id"] = "user";
    object["isUser"] = true;
    object["modelId"] = nullptr;
    if (role) {
        object["sourceCharacterId"] = role->id().toStdString();
        object["name"] = role->name().toStdString();
        object["prompt"] = role->prompt().toStdString();
        copyLooks(*role, object);
    } else {
        // The same basic keys exist with or without a chosen character; null makes
        // sourceCharacterID() return nothing.
        object["sourceCharacterId"] = nullptr;
        object["name"] = fallbackName.toStdString();
        object["prompt"] = "";
    }
    return RoleplayParticipant(std::move(object));
}

} // namespace halvern
