/*
 * Carries out an agent's requests to list, create, update and delete roleplay characters, and
 * answers in plain text. The list, create and remove calls check the sign-in first and refresh the
 * store before they read its roles. Arguments of the wrong shape throw and end the whole call,
 * while a problem with a single character becomes a line in the answer and the loop goes on.
 * Creating and updating share one path: an id in the element selects the stored character whose
 * JSON roleRaw then overlays.
 */
#include "roleplay/tools/RoleplayCharacterLibrary.h"

#include "agent/core/AgentToolError.h"
#include "agent/toolset/AgentToolSet.h"
#include "model/account/AccountStore.h"
#include "platform/async/CancelToken.h"
#include "platform/text/Graphemes.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSet>

namespace halvern {

namespace {

const QString separator = QStringLiteral(" · ");

QString closingLine()
{
    return QStringLiteral("They appear in the roleplay library (Roleplay mode → Characters) and on the web. "
                          "Avatars can be uploaded or generated in each character's editor.");
}

// Shared by create and remove, which differ only in the ending; the number comes from maxPerCall,
// so the text follows the limit.
QString tooMany(const QString &rest)
{
    return QStringLiteral("At most ") + QString::number(RoleplayCharacterLibrary::maxPerCall)
        + QStringLiteral(" characters per call") + rest;
}

// Names are compared without case or outer spaces: " Mira " and "mira" both give "mira".
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

// The texts of a list of strings; nothing for anything else.
std::optional<QStringList> textList(const AgentToolArguments &arguments, const char *key)
{
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_array())
        return std::nullopt;
    QStringList texts;
    for (const AgentToolArguments &element : *found) {
        // One element of another type rejects the whole list, so callers never work on part of it.
        if (!element.is_string())
            return std::nullopt;
        texts << QString::fromStdString(element.get<std::string>());
    }
    return texts;
}

} // namespace

namespace CharacterToolText {

// No value means the key is missing or not a string; a blank string gives an empty value instead.
// roleRaw relies on the difference: missing keeps what is stored, empty overwrites it. Trimming
// comes before the cut, so leading spaces do not use up the limit.
std::optional<QString> trimmedArgument(const char *key, const AgentToolArguments &arguments, qsizetype limit)
{
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    return firstGraphemes(QString::fromStdString(found->get<std::string>()).trimmed(), limit);
}

QString characterLine(const RoleCard &role)
{
    QString line = QStringLiteral("- id: ") + role.id() + separator + role.name();
    const QString gender = jsonString("gender", role.raw);
    // The gender is shown only when RoleplayGender knows the stored word.
    if (RoleplayEnum::fromRaw<RoleplayGender>(gender))
        line += separator + gender;
    if (role.isBuiltin())
        line += separator + QStringLiteral("built-in");
    if (role.isTemporary())
        line += separator + QStringLiteral("temporary");
    // The prompt stands in for a missing description, and either is cut to 80 graphemes to keep
    // the line short.
    const QString about = role.description().isEmpty() ? role.prompt() : role.description();
    if (!about.isEmpty())
        line += QStringLiteral(" \u2014 ") + firstGraphemes(about, 80);
    return line;
}

JSONObject roleRaw(const AgentToolArguments &element, const std::optional<JSONObject> &existing)
{
    // The stored name is used only when the argument is missing. An update with the name "  "
    // trims to empty and is refused below rather than keeping the old name.
    QString name = trimmedArgument("name", element, 30)
                       .value_or(existing ? jsonOptionalString("name", *existing).value_or(QString()) : QString());
    if (name.isEmpty())
        throw AgentToolError(QStringLiteral("name is required"));
    // An update starts from everything stored, so keys the tool cannot set (the avatar, greetings,
    // references, keys this client does not know) survive it.
    JSONObject object = existing.value_or(JSONObject::object());
    setString(name, "name", object);

    if (const std::optional<QString> prompt = trimmedArgument("prompt", element, 6000))
        setString(*prompt, "prompt", object);
    // Tested on the merged object, so an update may leave the prompt out when one is stored, while
    // a new character must bring its own.
    if (!nonEmptyString("prompt", object))
        throw AgentToolError(QStringLiteral("prompt is required"));

    // The word is lowercased before the lookup, and an unknown one is replaced by an empty string,
    // even over a stored gender. A missing or non-string argument leaves an update's gender alone.
    if (const auto gender = element.find("gender"); gender != element.end() && gender->is_string()) {
        const QString lowered = QString::fromStdString(gender->get<std::string>()).toLower();
        setString(RoleplayEnum::fromRaw<RoleplayGender>(lowered) ? lowered : QString(), "gender", object);
    } else if (!existing) {
        setString(QString(), "gender", object);
    }

    // Pairs the tool's argument name with the stored key; they differ for first_message and
    // example_dialogue.
    struct Field {
        const char *argument;
        qsizetype limit;
        const char *key;
    };
    // An omitted field is not touched, while a blank one is written as empty, which is how an
    // update clears a text.
    for (const Field &field : { Field{ "description", 100, "description" }, Field{ "appearance", 2000, "appearance" },
                                Field{ "likes", 600, "likes" }, Field{ "dislikes", 600, "dislikes" },
                                Field{ "first_message", 2000, "firstMessage" },
                                Field{ "example_dialogue", 4000, "exampleDialogue" } })
        if (const std::optional<QString> value = trimmedArgument(field.argument, element, field.limit))
            setString(*value, field.key, object);

    if (const std::optional<QStringList> tags = textList(element, "tags")) {
        QStringList kept;
        for (const QString &tag : *tags) {
            // Counts the tags kept, not those read, so blanks take no place: two blanks followed
            // by six tags keep all six. An empty array still reaches setStringArray and replaces
            // the stored tags.
            if (kept.size() == 6)
                break;
            if (const QString trimmed = tag.trimmed(); !trimmed.isEmpty())
                kept << firstGraphemes(trimmed, 20);
        }
        setStringArray(kept, "tags", object);
    }
    return object;
}

} // namespace CharacterToolText

using namespace CharacterToolText;

void RoleplayCharacterLibrary::requireSignIn() const
{
    if (!m_account.username() || m_account.isSessionExpired())
        throw AgentToolError(
            QStringLiteral("The user is not signed in to an DazirodAv account; the roleplay library needs one."));
}

std::optional<RoleCard> RoleplayCharacterLibrary::role(const QString &id) const
{
    // The raw JSON must itself carry an id; a role for which only id() gives one does not count as
    // found.
    for (const RoleCard &role : m_store.roles())
        if (role.id() == id && jsonOptionalString("id", role.raw))
            return role;
    return std::nullopt;
}

std::optional<QString> RoleplayCharacterLibrary::nameOf(const QString &id) const
{
    if (const std::optional<RoleCard> found = role(id))
        return found->name();
    return std::nullopt;
}

QCoro::Task<QString> RoleplayCharacterLibrary::list(AgentToolArguments arguments)
{
    requireSignIn();
    QCoro::Task<> refreshing = m_store.refresh(true);
    co_await std::move(refreshing);
    const auto query = arguments.find("query");
    // A missing or non-string query becomes an empty text, which lists the whole library.
    const QString text = query != arguments.end() && query->is_string()
        ? QString::fromStdString(query->get<std::string>()).trimmed()
        : QString();
    QStringList lines;
    for (const RoleCard &role : m_store.roles())
        if (text.isEmpty() || role.name().contains(text, Qt::CaseInsensitive)
            || role.description().contains(text, Qt::CaseInsensitive))
            lines << characterLine(role);
    if (!lines.isEmpty())
        co_return lines.join(QLatin1Char('\n'));
    // Separate answers let the agent tell a search without hits from a library without characters.
    if (!text.isEmpty())
        co_return QStringLiteral("No character matches \"") + text + QStringLiteral("\".");
    co_return QStringLiteral("The library is empty.");
}

QCoro::Task<QString> RoleplayCharacterLibrary::create(AgentToolArguments arguments)
{
    requireSignIn();
    const auto characters = arguments.find("characters");
    bool valid = characters != arguments.end() && characters->is_array() && !characters->empty();
    // A single element that is not an object refuses the whole call, before anything is saved.
    if (valid)
        for (const AgentToolArguments &element : *characters)
            valid = valid && element.is_object();
    if (!valid)
        throw AgentToolError(QStringLiteral("characters must be a non-empty array."));
    if (characters->size() > size_t(maxPerCall))
        throw AgentToolError(tooMany(QStringLiteral("; split the rest into another call.")));
    const AgentToolArguments elements = *characters;

    QCoro::Task<> refreshing = m_store.refresh(true);
    co_await std::move(refreshing);
    // Filled after the refresh and keyed by nameKey, so the clash test below ignores case and
    // outer spaces.
    QSet<QString> taken;
    for (const RoleCard &role : m_store.roles())
        taken.insert(nameKey(role.name()));

    QStringList lines;
    for (const AgentToolArguments &element : elements) {
        QString failure;
        try {
            std::optional<RoleCard> existing;
            const auto idValue = element.find("id");
            // A missing, non-string or empty id means a new character. An id that is given but
            // unknown fails this element instead of creating one under it.
            if (idValue != element.end() && idValue->is_string()) {
                const QString id = QString::fromStdString(idValue->get<std::string>());
                if (!id.isEmpty()) {
                    existing = role(id);
                    if (!existing)
                        throw AgentToolError(QStringLiteral("no character with id ") + id);
                }
            }
            if (existing && existing->isBuiltin())
                throw AgentToolError(QStringLiteral("built-in characters can't be edited; create a new one instead"));
            const JSONObject object = roleRaw(element, existing ? std::optional<JSONObject>(existing->raw) : std::nullopt);
            const QString name = jsonString("name", object);
            // The character's own name is in the taken set too, so without this an update that
            // keeps its name would clash with itself. Changing "Mira" to "MIRA" passes, since both
            // have the key "mira".
            const bool keepsOwnName = existing && nameKey(existing->name()) == nameKey(name);
            if (taken.contains(nameKey(name)) && !keepsOwnName)
                throw AgentToolError(QStringLiteral("the name \"") + name + QStringLiteral("\" is already used in the library"));
            QCoro::Task<RoleCard> saving = m_store.saveRole(RoleCard(object));
            const RoleCard saved = co_await std::move(saving);
            // Names saved in this call count as well: after "Mira" is created, a second new "mira"
            // in the same array fails. A renamed character's old name also stays taken until the
            // call ends.
            taken.insert(nameKey(name));
            lines << (existing ? QStringLiteral("Updated") : QStringLiteral("Created")) + QStringLiteral(": ")
                    + saved.name() + QStringLiteral(" (id: ") + saved.id() + QLatin1Char(')');
            continue;
        } catch (const Cancelled &) {
            // Cancelling must end the whole call, so it is passed on before the general handler
            // can turn it into a Failed line.
            throw;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        // Shows the name as the agent sent it, since the failure may have come before any name was
        // settled; "?" when there is none.
        const auto name = element.find("name");
        const QString shown = name != element.end() && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                                          : QStringLiteral("?");
        lines << QStringLiteral("Failed: ") + shown + QStringLiteral(" \u2014 ") + failure;
    }

    // Refreshes once after the loop rather than after each save, and also when every element
    // failed.
    QCoro::Task<> refreshingAfter = m_store.refresh(true);
    co_await std::move(refreshingAfter);
    lines << closingLine();
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> RoleplayCharacterLibrary::remove(AgentToolArguments arguments)
{
    requireSignIn();
    QStringList ids;
    // Blanks and repeats are dropped before the limit is checked, so ["a", " a ", ""] counts as
    // one id. A value that is not a list of strings ends up empty and gets the error below.
    for (const QString &id : textList(arguments, "ids").value_or(QStringList()))
        if (const QString trimmed = id.trimmed(); !trimmed.isEmpty() && !ids.contains(trimmed))
            ids << trimmed;
    if (ids.isEmpty())
        throw AgentToolError(QStringLiteral("ids must be a non-empty array."));
    if (ids.size() > maxPerCall)
        throw AgentToolError(tooMany(QStringLiteral(".")));

    QCoro::Task<> refreshing = m_store.refresh(true);
    co_await std::move(refreshing);
    QStringList lines;
    for (const QString &id : ids) {
        // A copy taken before the deletion, because the answer still needs the name and the
        // built-in flag once the role is gone.
        const std::optional<RoleCard> found = role(id);
        // An unknown id gets its own line and does not stop the others.
        if (!found) {
            lines << QStringLiteral("Not found: ") + id;
            continue;
        }
        QString failure;
        try {
            QCoro::Task<> deleting = m_store.deleteRole(id);
            co_await std::move(deleting);
            lines << QStringLiteral("Deleted: ") + found->name()
                    + (found->isBuiltin() ? QStringLiteral(" (built-in; it won't be re-added)") : QString());
            continue;
        } catch (const Cancelled &) {
            // Ends the call without an answer; deletions already finished stay done.
            throw;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        lines << QStringLiteral("Failed: ") + found->name() + QStringLiteral(" \u2014 ") + failure;
    }
    co_return lines.join(QLatin1Char('\n'));
}

void installCharacterTools()
{
    // Registers a factory rather than a finished tool set: the shared stores are fetched when the
    // factory runs, and each run makes its own library object.
    AgentToolSetSources::installCharacterTools([] {
        return makeCharacterTools(std::make_shared<RoleplayCharacterLibrary>(RoleplayStore::shared(), AccountStore::shared()));
    });
}

} // namespace halvern
