/*
 * Derives a character's gender, request body, opening text and reference list from the raw JSON
 * object. Nothing is cached: each call reads `raw` again, so a change made there shows in the next
 * result. Only setGender() writes to it.
 */
#include "roleplay/RoleCard.h"

namespace halvern {

std::optional<RoleplayGender> RoleCard::gender() const
{
    return RoleplayEnum::fromRaw<RoleplayGender>(jsonString("gender", raw));
}

void RoleCard::setGender(std::optional<RoleplayGender> gender)
{
    // Clearing stores "" rather than null because requestBody() drops nulls, and the cleared
    // gender would then not be sent.
    setString(gender ? RoleplayEnum::rawValue(*gender) : QString(), "gender", raw);
}

JSONObject RoleCard::requestBody() const
{
    static const char *const keys[] = {"id", "name", "description", "prompt", "gender", "appearance", "firstMessage",
                                       "alternateGreetings", "exampleDialogue", "avatar", "tags", "likes", "dislikes"};
    JSONObject body = JSONObject::object();
    for (const char *key : keys) {
        const auto it = raw.find(key);
        if (it != raw.end() && !it->is_null())
            body[key] = *it;
    }
    // The loop copies "id" whatever its type, so an empty or non-string one is taken out again
    // here.
    if (!nonEmptyString("id", raw))
        body.erase("id");
    return body;
}

QString RoleCard::openingMessage() const
{
    const QString first = firstMessage().trimmed();
    if (!first.isEmpty())
        return first;
    const QStringList greetings = alternateGreetings();
    // Only the first greeting is considered: if it is blank the result is empty, even when a later
    // one has text.
    return greetings.isEmpty() ? QString() : greetings.first().trimmed();
}

QList<RoleReference> RoleCard::references() const
{
    QList<RoleReference> list;
    const auto it = raw.find("references");
    if (it == raw.end() || !it->is_array())
        return list;
    for (const auto &element : *it) {
        const auto id = jsonOptionalString("id", element);
        if (!element.is_object() || !id)
            continue;
        list.append({*id, roleplayDate(jsonNumber("createdAt", element))});
    }
    return list;
}

} // namespace halvern
