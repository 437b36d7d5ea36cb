/*
 * Holds roles, stories and their messages as raw JSON and serves the roleplay routes on them. The
 * constructor wraps each handler in authorized(), so a call with a bad token does not reach it.
 * Handlers and direct callers share the same helpers: addRole(), addStory() and addMessage() give
 * out ids and timestamps, and touch() marks a story as changed. One counter numbers roles,
 * stories, messages and references alike, and one clock moves a step per stamp. Roles and stories
 * are inserted at the front, messages at the end, and the cuts in truncateTurn() and
 * deleteMessage() rely on that message order.
 */
#include "RoleplayModule.h"

#include "ServiceReplies.h"

#include <QByteArray>

#include <algorithm>

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

FakeReply notFound(const std::string &what)
{
    return ServiceReplies::workspaceError(404, what + " not found", "not_found");
}

FakeReply badRequest(const std::string &text)
{
    return ServiceReplies::workspaceError(400, text, "invalid_request");
}

const json &bodyOf(const ServiceCall &call)
{
    static const json empty = json::object();
    return call.request.json && call.request.json->is_object() ? *call.request.json : empty;
}

std::string text(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A tiny JPEG-like payload: the fake stores what it gets and only checks the data URL's form.
std::optional<std::string> jpegFromDataURL(const std::string &url)
{
    const std::string prefix = "data:image/jpeg;base64,";
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // starts-with test.
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    // The option makes a bad character fail the decoding, where Qt would otherwise skip it. A
    // payload of "/9j/" gives the three bytes FF D8 FF; an empty payload decodes to nothing and is
    // turned down below.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(url.substr(prefix.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded.toStdString();
}
} // namespace

RoleplayModule::RoleplayModule(ServiceCore &core, AccountModule &account) : m_core(core), m_account(account)
{
    // The written-out parameter type matters: referenceImage has two overloads, and this type
    // picks the one that takes a ServiceCall. The innermost lambda may capture by reference
    // because authorized() runs it before returning.
    auto bind = [this](FakeReply (RoleplayModule::*handler)(const ServiceCall &)) {
        return [this, handler](const ServiceCall &call) { return authorized(call, [&] { return (this->*handler)(call); }); };
    };
    const std::string base = "workspace/api/";
    core.route("GET", base + "roles", bind(&RoleplayModule::listRoles));
    core.route("POST", base + "roles", bind(&RoleplayModule::saveRole));
    core.route("DELETE", base + "roles/{roleId}", bind(&RoleplayModule::deleteRole));
    core.route("POST", base + "roles/{roleId}/promote", bind(&RoleplayModule::promoteRole));
    core.route("POST", base + "roles/{roleId}/references", bind(&RoleplayModule::addReference));
    core.route("DELETE", base + "roles/{roleId}/references/{refId}", bind(&RoleplayModule::deleteReference));
    core.route("GET", base + "roles/{roleId}/references/{refId}/image", bind(&RoleplayModule::referenceImage));
    core.route("GET", base + "sessions", bind(&RoleplayModule::listStories));
    core.route("POST", base + "sessions", bind(&RoleplayModule::createStory));
    core.route("GET", base + "sessions/{sessionId}", bind(&RoleplayModule::getStory));
    core.route("PATCH", base + "sessions/{sessionId}", bind(&RoleplayModule::patchStoryRoute));
    core.route("DELETE", base + "sessions/{sessionId}", bind(&RoleplayModule::deleteStory));
    core.route("POST", base + "sessions/{sessionId}/messages", bind(&RoleplayModule::postMessage));
    core.route("POST", base + "sessions/{sessionId}/truncate-turn", bind(&RoleplayModule::truncateTurn));
    core.route("DELETE", base + "messages/{messageId}", bind(&RoleplayModule::deleteMessage));
    core.route("PATCH", base + "messages/{messageId}", bind(&RoleplayModule::patchMessage));
    core.route("POST", base + "roleplay/presence", bind(&RoleplayModule::presence));
    core.addModule(this);
}

void RoleplayModule::reset()
{
    Lock lock(m_core.worldLock());
    m_roles.clear();
    m_stories.clear();
    m_referenceImages.clear();
    // Counter and clock start over, so the same calls after each reset give the same ids and
    // times.
    m_serial = 0;
    m_clock = 1767225600;
}

FakeReply RoleplayModule::authorized(const ServiceCall &call, const std::function<FakeReply()> &body)
{
    if (!m_account.authorize(call.request))
        return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
    return body();
}

double RoleplayModule::now() const
{
    // Reads the clock without moving it; stamps are made with ++m_clock, so this is the time of
    // the latest one.
    return m_clock;
}

std::string RoleplayModule::nextMessageID()
{
    // Takes a number without storing a message, so the next id of any kind skips it: after "msg-5"
    // here, a new role becomes "role-6".
    Lock lock(m_core.worldLock());
    return "msg-" + std::to_string(++m_serial);
}

// --- world

std::string RoleplayModule::addRole(json role)
{
    Lock lock(m_core.worldLock());
    // A given string id is kept as it is, with no check for duplicates; role() then finds the
    // newer entry, which stands first.
    if (!role.contains("id") || !role["id"].is_string())
        role["id"] = "role-" + std::to_string(++m_serial);
    role["updatedAt"] = ++m_clock;
    m_roles.insert(m_roles.begin(), role);
    return role["id"].get<std::string>();
}

std::string RoleplayModule::addStory(json story)
{
    Lock lock(m_core.worldLock());
    if (!story.contains("id") || !story["id"].is_string())
        story["id"] = "story-" + std::to_string(++m_serial);
    // listStories() filters on this key, so a story without one is filed under "roleplay".
    if (!story.contains("kind"))
        story["kind"] = "roleplay";
    // Stories spell this key "updated_at", while roles use "updatedAt".
    story["updated_at"] = ++m_clock;
    m_stories.insert(m_stories.begin(), Story{story, {}});
    return story["id"].get<std::string>();
}

std::string RoleplayModule::addMessage(const std::string &storyID, json message)
{
    Lock lock(m_core.worldLock());
    Story *story = findStory(storyID);
    // An unknown story gives an empty id and uses up neither a number nor a clock step.
    if (!story)
        return {};
    if (!message.contains("id") || !message["id"].is_string())
        message["id"] = "msg-" + std::to_string(++m_serial);
    // With the clock at 1767225600 the message gets 1767225601 and touch() then sets the story to
    // 1767225602. A given createdAt is kept, and only touch() moves the clock.
    if (!message.contains("createdAt"))
        message["createdAt"] = ++m_clock;
    story->messages.push_back(message);
    touch(*story);
    return message["id"].get<std::string>();
}

std::optional<json> RoleplayModule::role(const std::string &id) const
{
    Lock lock(m_core.worldLock());
    for (const json &role : m_roles)
        if (text(role, "id") == id)
            return role;
    return std::nullopt;
}

std::optional<json> RoleplayModule::story(const std::string &id) const
{
    Lock lock(m_core.worldLock());
    const Story *story = findStory(id);
    return story ? std::optional<json>(story->object) : std::nullopt;
}

std::vector<json> RoleplayModule::roles() const
{
    Lock lock(m_core.worldLock());
    return m_roles;
}

std::vector<json> RoleplayModule::messages(const std::string &storyID) const
{
    Lock lock(m_core.worldLock());
    const Story *story = findStory(storyID);
    return story ? story->messages : std::vector<json>();
}

void RoleplayModule::patchStory(const std::string &storyID, const json &keys)
{
    Lock lock(m_core.worldLock());
    // An unknown story is ignored without notice, so patchStoryRoute() checks for it first. The id
    // is skipped below because lookups depend on it.
    if (Story *story = findStory(storyID)) {
        // Top-level keys replace theirs; "roleplayConfig" is thus replaced whole, never merged.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (it.key() != "id")
                story->object[it.key()] = it.value();
        // Comes last, so an "updated_at" among the keys is overwritten by the clock.
        touch(*story);
    }
}

std::optional<std::string> RoleplayModule::referenceImage(const std::string &roleID, const std::string &referenceID) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_referenceImages.find({roleID, referenceID});
    return it == m_referenceImages.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The pointer lasts until m_stories gains or loses an entry; after that the story has to be looked
// up again.
RoleplayModule::Story *RoleplayModule::findStory(const std::string &id)
{
    for (Story &story : m_stories)
        if (text(story.object, "id") == id)
            return &story;
    return nullptr;
}

const RoleplayModule::Story *RoleplayModule::findStory(const std::string &id) const
{
    // Borrows the search of the other overload; casting const away works because that search
    // changes nothing.
    return const_cast<RoleplayModule *>(this)->findStory(id);
}

void RoleplayModule::touch(Story &story)
{
    story.object["updated_at"] = ++m_clock;
}

// --- roles

FakeReply RoleplayModule::listRoles(const ServiceCall &)
{
    return FakeReply::json({{"roles", m_roles}});
}

FakeReply RoleplayModule::saveRole(const ServiceCall &call)
{
    const json &body = bodyOf(call);
    const std::string id = text(body, "id");
    // An id of another type reads as empty too, so such a body makes a new role; the erase lets
    // addRole() pick the id.
    if (id.empty()) {
        json role = body;
        role.erase("id");
        const std::string made = addRole(role);
        return FakeReply::json({{"role", *this->role(made)}});
    }
    for (json &role : m_roles) {
        if (text(role, "id") != id)
            continue;
        // Keys the body leaves out keep their values, so a partial body is enough. updatedAt is
        // set after the loop and so wins over a value from the body.
        for (auto it = body.begin(); it != body.end(); ++it)
            role[it.key()] = it.value();
        role["updatedAt"] = ++m_clock;
        return FakeReply::json({{"role", role}});
    }
    return notFound("role");
}

FakeReply RoleplayModule::deleteRole(const ServiceCall &call)
{
    const std::string id = call.capture("roleId");
    const auto it = std::find_if(m_roles.begin(), m_roles.end(), [&](const json &r) { return text(r, "id") == id; });
    if (it == m_roles.end())
        return notFound("role");
    m_roles.erase(it);
    return FakeReply::json({{"ok", true}});
}

FakeReply RoleplayModule::promoteRole(const ServiceCall &call)
{
    for (json &role : m_roles) {
        if (text(role, "id") != call.capture("roleId"))
            continue;
        // deleteStory() removes roles by these two marks; without them the role outlives the story
        // it came from.
        role.erase("temporary");
        role.erase("originSessionId");
        return FakeReply::json({{"role", role}});
    }
    return notFound("role");
}

FakeReply RoleplayModule::addReference(const ServiceCall &call)
{
    const std::string roleID = call.capture("roleId");
    for (json &role : m_roles) {
        if (text(role, "id") != roleID)
            continue;
        // The role is looked up first, so an unknown role answers 404 even when the image is bad
        // too.
        const auto jpeg = jpegFromDataURL(text(bodyOf(call), "image"));
        if (!jpeg)
            return badRequest("image must be a JPEG data URL");
        json reference = {{"id", "ref-" + std::to_string(++m_serial)}, {"createdAt", ++m_clock}};
        // A missing or malformed list is replaced, as push_back() would throw on a string or an
        // object.
        if (!role.contains("references") || !role["references"].is_array())
            role["references"] = json::array();
        role["references"].push_back(reference);
        // The role lists only id and time; the bytes are kept apart, so answers with roles stay
        // free of image data.
        m_referenceImages[{roleID, reference["id"].get<std::string>()}] = *jpeg;
        return FakeReply::json({{"reference", reference}});
    }
    return notFound("role");
}

FakeReply RoleplayModule::deleteReference(const ServiceCall &call)
{
    const std::string roleID = call.capture("roleId"), refID = call.capture("refId");
    // The image map decides whether the reference exists: erase() returns 0 for an unknown pair,
    // and the role's list is then left alone.
    if (!m_referenceImages.erase({roleID, refID}))
        return notFound("reference");
    for (json &role : m_roles)
        if (text(role, "id") == roleID && role.contains("references") && role["references"].is_array()) {
            auto &list = role["references"];
            list.erase(std::remove_if(list.begin(), list.end(), [&](const json &r) { return text(r, "id") == refID; }),
                       list.end());
        }
    return FakeReply::json({{"ok", true}});
}

FakeReply RoleplayModule::referenceImage(const ServiceCall &call)
{
    const auto bytes = referenceImage(call.capture("roleId"), call.capture("refId"));
    if (!bytes)
        return notFound("reference");
    return FakeReply::text(*bytes, 200, "image/jpeg");
}

// --- stories

FakeReply RoleplayModule::listStories(const ServiceCall &call)
{
    json list = json::array();
    const auto kind = call.request.queryItem("kind");
    for (const Story &story : m_stories)
        if (!kind || text(story.object, "kind") == *kind)
            list.push_back(story.object);
    return FakeReply::json({{"sessions", list}});
}

FakeReply RoleplayModule::createStory(const ServiceCall &call)
{
    json story = bodyOf(call);
    story.erase("id");
    const std::string id = addStory(story);
    return FakeReply::json({{"session", findStory(id)->object}});
}

FakeReply RoleplayModule::getStory(const ServiceCall &call)
{
    const Story *story = findStory(call.capture("sessionId"));
    if (!story)
        return notFound("session");
    return FakeReply::json({{"session", story->object}, {"messages", story->messages}});
}

FakeReply RoleplayModule::patchStoryRoute(const ServiceCall &call)
{
    const std::string id = call.capture("sessionId");
    if (!findStory(id))
        return notFound("session");
    patchStory(id, bodyOf(call));
    return FakeReply::json({{"session", findStory(id)->object}});
}

FakeReply RoleplayModule::deleteStory(const ServiceCall &call)
{
    const std::string id = call.capture("sessionId");
    const auto it = std::find_if(m_stories.begin(), m_stories.end(), [&](const Story &s) { return text(s.object, "id") == id; });
    if (it == m_stories.end())
        return notFound("session");
    m_stories.erase(it);
    // The story's temporary characters go with it.
    std::erase_if(m_roles, [&](const json &role) {
        // Compared as JSON, so a "temporary" of another type, such as 1 or "yes", just does not
        // match, where reading it as a bool would throw.
        return role.value("temporary", json()) == json(true) && text(role, "originSessionId") == id;
    });
    return FakeReply::json({{"ok", true}});
}

std::string RoleplayModule::speakerName(const Story &story, const std::string &participantID)
{
    if (participantID == "narrator")
        return "旁白";
    // Any gap on the way, be it a missing config, no participants or an unknown id, ends in the
    // empty string.
    if (const auto config = story.object.find("roleplayConfig"); config != story.object.end() && config->is_object())
        for (const json &participant : config->value("participants", json::array()))
            if (participant.is_object() && text(participant, "id") == participantID)
                return text(participant, "name");
    return "";
}

FakeReply RoleplayModule::postMessage(const ServiceCall &call)
{
    const std::string storyID = call.capture("sessionId");
    if (!findStory(storyID))
        return notFound("session");
    const json &body = bodyOf(call);
    const std::string role = text(body, "role");
    if (role != "user" && role != "assistant")
        return badRequest("role must be user or assistant");
    json message = body;
    message.erase("id");
    // The client names a character's line (an opening) by its participant only; the service
    // stores the speaker's name of the moment with it.
    if (role == "assistant" && !message.contains("characterName"))
        message["characterName"] = speakerName(*findStory(storyID), text(body, "participantId"));
    const std::string id = addMessage(storyID, message);
    return FakeReply::json({{"message", findStory(storyID)->messages.back()}});
}

FakeReply RoleplayModule::truncateTurn(const ServiceCall &call)
{
    Story *story = findStory(call.capture("sessionId"));
    if (!story)
        return notFound("session");
    const std::string messageID = text(bodyOf(call), "messageId");
    auto &list = story->messages;
    const auto at = std::find_if(list.begin(), list.end(), [&](const json &m) { return text(m, "id") == messageID; });
    if (at == list.end())
        return notFound("message");
    // The turn of that message is written again: cut from its first message on.
    const std::string turn = text(*at, "turnId");
    // Say the messages are a (turn 1), b and c (turn 2) and d (turn 3): with c given, from steps
    // back to b, and a alone remains. Only direct neighbours count, so an earlier block with the
    // same turnId stays if another turn lies between.
    auto from = at;
    // A message without a turnId is cut at itself; without the empty test, neighbours that also
    // lack one would pass as the same turn.
    while (!turn.empty() && from != list.begin() && text(*(from - 1), "turnId") == turn)
        --from;
    list.erase(from, list.end());
    touch(*story);
    return FakeReply::json({{"ok", true}});
}

FakeReply RoleplayModule::deleteMessage(const ServiceCall &call)
{
    const std::string id = call.capture("messageId");
    for (Story &story : m_stories) {
        auto &list = story.messages;
        // Unlike truncateTurn(), the cut starts at the message itself, even when that is the
        // middle of a turn.
        const auto at = std::find_if(list.begin(), list.end(), [&](const json &m) { return text(m, "id") == id; });
        if (at == list.end())
            continue;
        // Delete from here: that message and every later one.
        list.erase(at, list.end());
        touch(story);
        return FakeReply::json({{"ok", true}});
    }
    return notFound("message");
}

FakeReply RoleplayModule::patchMessage(const ServiceCall &call)
{
    const std::string id = call.capture("messageId");
    const json &body = bodyOf(call);
    for (Story &story : m_stories)
        for (json &message : story.messages)
            if (text(message, "id") == id) {
                // Other keys in the body are ignored, so role, id and turnId cannot be changed
                // here. contains() also guards the const [] below, which must not be used on a
                // missing key.
                for (const char *key : {"alternatives", "alternativeIndex", "content"})
                    if (body.contains(key))
                        message[key] = body[key];
                return FakeReply::json({{"message", message}});
            }
    return notFound("message");
}

FakeReply RoleplayModule::presence(const ServiceCall &call)
{
    const json &body = bodyOf(call);
    const std::string storyID = text(body, "sessionId");
    Story *story = findStory(storyID);
    if (!story)
        return notFound("session");
    const std::string action = text(body, "action");
    if (action != "leave" && action != "return")
        return badRequest("action must be leave or return");
    const std::string participantID = text(body, "participantId");
    // For "p_role-1" and "leave" the text is "p_role-1 leaves."; the line is the narrator's,
    // whoever comes or goes.
    json message = {{"role", "assistant"},
                    {"content", participantID + (action == "leave" ? " leaves." : " returns.")},
                    {"participantId", "narrator"}};
    // Added first because the log entry needs the message id. The story pointer stays valid, as
    // addMessage() leaves the layout of m_stories alone.
    const std::string messageID = addMessage(storyID, message);
    // [] creates a null when the key is missing; the two checks then make sure push_back() meets
    // an array inside an object.
    json &config = story->object["roleplayConfig"];
    if (!config.is_object())
        config = json::object();
    if (!config.contains("presenceLog") || !config["presenceLog"].is_array())
        config["presenceLog"] = json::array();
    config["presenceLog"].push_back({{"p", participantID}, {"a", action}, {"m", messageID}, {"r", text(body, "reason")}});
    return FakeReply::json({{"message", story->messages.back()}, {"session", story->object}});
}

// --- demo

void RoleplayModule::seedDemo()
{
    // Held for the whole seeding, so other threads that take the lock see all of it or nothing.
    // addRole() and the rest lock again, which only a recursive mutex allows.
    Lock lock(m_core.worldLock());
    // Right after a reset the ids come out as "role-1" to "role-3", "story-4", "msg-5" and
    // "story-6". Existing data is kept, so seeding twice adds everything twice.
    const std::string mira = addRole({{"name", "Mira"}, {"description", "A cartographer who maps dreams."},
                                      {"prompt", "You are Mira, curious and kind."}, {"gender", "female"},
                                      {"firstMessage", "Oh! You found my map room."}, {"tags", {"fantasy"}}});
    const std::string oren = addRole({{"name", "Oren"}, {"description", "A retired lighthouse keeper."},
                                      {"prompt", "You are Oren, gruff but warm."}, {"gender", "male"},
                                      {"firstMessage", "Mind the stairs."}});
    const std::string guide = addRole({{"name", "Guide"}, {"description", "The built-in story guide."},
                                       {"prompt", "You guide new players."}, {"builtin", true}});
    auto participant = [this](const std::string &id) {
        // Name and prompt are copied, so later edits of the role do not reach the story. The
        // dereference relies on the id having just come from addRole().
        const json role = *this->role(id);
        return json{{"id", "p_" + id}, {"sourceCharacterId", id}, {"name", role["name"]},
                    {"prompt", role["prompt"]}, {"modelId", nullptr}};
    };
    const json player = {{"id", "user"}, {"sourceCharacterId", nullptr}, {"name", "Traveler"}, {"prompt", ""},
                         {"isUser", true}, {"modelId", nullptr}};
    const std::string group = addStory({{"title", "Harbour evening"}, {"model", "gpt-4o-mini"},
                                        {"roleplayConfig", {{"participants", {player, participant(mira), participant(oren)}},
                                                            {"storyMode", false}, {"replyStrategy", "smart"},
                                                            {"affectionEnabled", true}}}});
    // addMessage() does not fill in the speaker as postMessage() does, so the name is given here.
    addMessage(group, {{"role", "assistant"}, {"content", "The harbour lights flicker on."},
                       {"participantId", "narrator"}, {"characterName", "旁白"}});
    // Added last, so it stands first in the list of stories.
    addStory({{"title", "The long road"}, {"model", "gpt-4o-mini"},
              {"roleplayConfig", {{"participants", {player, participant(guide)}}, {"storyMode", true},
                                  {"narratorModelId", "gpt-4o-mini"}, {"storyAutoReplyLimit", 3}}}});
}

} // namespace halvern::fakes
