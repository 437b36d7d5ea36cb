/*
 * Gives the model three tools over the user's roleplay characters: one lists them, one creates or
 * updates them, one deletes them. The fixed texts and JSON schemas at the top are what
 * definition() returns, and run() hands the arguments unread to the shared CharacterLibrary, or
 * returns the failing task of unavailable() when the tools were built without one. The create and
 * delete tools also build a one-line summary from the same arguments. That code meets whatever the
 * model wrote, so it returns nothing when the arguments have the wrong shape.
 */
#include "agent/toolset/CharacterTools.h"

#include <QStringList>

namespace halvern {

namespace {

// The model reads these texts as they are, odd spacing included: the runs of spaces in the
// delete tool's texts are part of what the service's other clients send too.
const AgentToolDefinition kList{
    QStringLiteral("corvina-list-characters"),
    QStringLiteral("List the characters in the user's DazirodAv roleplay library (id, name, gender, one-line "
                   "description, temporary flag). Call this before corvina-create-characters or "
                   "corvina-delete-characters to avoid duplicate names, or to find the id of a character the user "
                   "wants to change."),
    QStringLiteral(R"json({"type":"object","properties":{"query":{"type":"string","description":"Optional text to filter by name or description"}}})json")};

// One schema serves both creating and updating: an item with an id changes that character, and
// name and prompt are required either way. Limits such as 1 to 10 items are told to the model
// here, while run() forwards what it receives. The raw string needs its json delimiter because the
// schema contains a closing parenthesis followed directly by a quote, which would end a raw string
// without one.
const AgentToolDefinition kCreate{
    QStringLiteral("corvina-create-characters"),
    QStringLiteral("Create characters in the user's DazirodAv roleplay library (synced with the web version), or "
                   "update one by passing its id. Use it when the user asks to make roleplay characters, or to turn a "
                   "character description, novel excerpt, or another app's character card into library characters, "
                   "so they don't have to copy fields by hand. Rules: write every field in the user's language; "
                   "`prompt` is the core setting (personality, background, speech style, boundaries — second person "
                   "or third person, 150–600 characters); `appearance` is concrete and visual (used for avatars and "
                   "portraits); `likes` / `dislikes` are short comma-separated phrases (the judge model uses them for "
                   "affection changes); `first_message` is an in-character opening line; keep everything suitable for "
                   "general audiences. Names must be unique in the library (call corvina-list-characters first). The "
                   "user confirms before anything is saved. Avatars are not generated here; tell the user they can "
                   "generate or upload one in the character editor."),
    QStringLiteral(R"json({"type":"object","properties":{"characters":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"object","properties":{"id":{"type":"string","description":"Only to update an existing character (from corvina-list-characters)"},"name":{"type":"string","description":"Unique display name, max 30 characters"},"gender":{"type":"string","enum":["male","female","tg"]},"description":{"type":"string","description":"One-line identity, max 100 characters"},"prompt":{"type":"string","description":"Core setting: personality, background, speech style, boundaries"},"appearance":{"type":"string","description":"Concrete visual appearance"},"likes":{"type":"string","description":"Short phrases the character likes"},"dislikes":{"type":"string","description":"Short phrases the character dislikes"},"first_message":{"type":"string","description":"Opening line said in character when a story starts"},"example_dialogue":{"type":"string","description":"A few lines showing how the character talks"},"tags":{"type":"array","items":{"type":"string"},"description":"Up to 6 short tags"}},"required":["name","prompt"]}}},"required":["characters"]})json")};

// Takes ids, not names, so the model has to get them from the list tool first; summary() below
// turns them back into names for the user.
const AgentToolDefinition kDelete{
    QStringLiteral("corvina-delete-characters"),
    QStringLiteral("Permanently delete characters from the user's DazirodAv roleplay library by id (get ids from"
                   "         corvina-list-characters). Only use it when the user clearly asks to delete specific "
                   "characters; never to         \"clean up\" on your own. Deleted characters cannot be recovered; "
                   "stories that already use them keep their         copies. The user confirms every call. At most "
                   "10 per call."),
    QStringLiteral(R"json({"type":"object","properties":{"ids":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"string"},        "description":"Character ids to delete"}},"required":["ids"]})json")};

// Takes the place of the library's task when there is no library. The co_return is not reached,
// but it makes this function a coroutine: the error is stored in the returned task and comes out
// where the caller awaits it, instead of being thrown straight out of run().
QCoro::Task<QString> unavailable()
{
    throw AgentToolError(QStringLiteral("The character library is not available in this version of the app."));
    co_return QString();
}

} // namespace

AgentToolDefinition RoleplayListCharactersTool::definition() const
{
    return kList;
}

// Not a coroutine itself: it passes on the library's task or the failing one. The arguments are
// moved only if the library branch is taken.
QCoro::Task<QString> RoleplayListCharactersTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    return m_library ? m_library->list(std::move(arguments)) : unavailable();
}

AgentToolDefinition RoleplayCreateCharactersTool::definition() const
{
    return kCreate;
}

// Collects the names in the order given. For example, two items named "Mia" and "Leo" give
// "Mia、Leo".
std::optional<QString> RoleplayCreateCharactersTool::summary(const AgentToolArguments &arguments) const
{
    const auto characters = arguments.find("characters");
    if (characters == arguments.end() || !characters->is_array())
        return std::nullopt;
    QStringList names;
    for (const AgentToolArguments &element : *characters) {
        // An item that is no object means the arguments are malformed, so the whole summary is
        // dropped rather than showing part of a call.
        if (!element.is_object())
            return std::nullopt;
        // An object without a text name is merely skipped, so the other names still appear.
        if (const auto name = element.find("name"); name != element.end() && name->is_string())
            names << QString::fromStdString(name->get<std::string>());
    }
    // Reached with an empty array or when no item had a name; nothing is returned instead of an
    // empty line.
    if (names.isEmpty())
        return std::nullopt;
    return names.join(QChar(0x3001));
}

QCoro::Task<QString> RoleplayCreateCharactersTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    return m_library ? m_library->create(std::move(arguments)) : unavailable();
}

AgentToolDefinition RoleplayDeleteCharactersTool::definition() const
{
    return kDelete;
}

// Looks each id up in the library and keeps the order of the call. With ids "a1" and "zz", where
// only "a1" is known and named "Mia", the result is "Mia、zz".
std::optional<QString> RoleplayDeleteCharactersTool::summary(const AgentToolArguments &arguments) const
{
    const auto ids = arguments.find("ids");
    if (ids == arguments.end() || !ids->is_array() || ids->empty())
        return std::nullopt;
    QStringList names;
    for (const AgentToolArguments &element : *ids) {
        // One id that is not text drops the summary, so the user is not shown a shorter list than
        // the call holds.
        if (!element.is_string())
            return std::nullopt;
        const QString id = QString::fromStdString(element.get<std::string>());
        // The user confirms by names they know; an id the library lacks is shown as it is.
        const std::optional<QString> name = m_library ? m_library->nameOf(id) : std::nullopt;
        names << name.value_or(id);
    }
    return names.join(QChar(0x3001));
}

QCoro::Task<QString> RoleplayDeleteCharactersTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    return m_library ? m_library->remove(std::move(arguments)) : unavailable();
}

// The three tools share ownership of one library, which therefore lives as long as any of them. A
// null library is accepted and shows up only when a tool is run.
QList<AgentToolPtr> makeCharacterTools(CharacterLibraryPtr library)
{
    return { std::make_shared<RoleplayListCharactersTool>(library), std::make_shared<RoleplayCreateCharactersTool>(library),
             std::make_shared<RoleplayDeleteCharactersTool>(library) };
}

} // namespace halvern
