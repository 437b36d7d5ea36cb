/*
 * Keeps portraits as raw JSON in memory and answers the portrait routes from them, with settable
 * overrides for lists, quotes, generations and images. Each route passes through the bearer check
 * that the constructor wraps around its handler. generate() stores a pending portrait, and
 * fetchOne() turns it ready or failed as it counts fetches; finish() sets the status on command. A
 * scripted list or generate answer is sent before the stored portraits are looked at and leaves
 * them untouched.
 */
#include "PortraitModule.h"

#include "ServiceReplies.h"

#include <QByteArray>

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

// A missing key, a value of another type and a non-object all give an empty string, so callers
// need no type checks but cannot tell these cases apart.
std::string text(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json &bodyOf(const ServiceCall &call)
{
    // Static because a reference is returned: it must outlive the call when the body is missing or
    // not an object.
    static const json empty = json::object();
    return call.request.json && call.request.json->is_object() ? *call.request.json : empty;
}

json standardQuote()
{
    return {{"unlocked", true}, {"value", 0}, {"model", "pix-1"}, {"modelName", "Pix One"}, {"priceUsd", 0.02}};
}

FakeReply notFound()
{
    return ServiceReplies::workspaceError(404, "portrait not found", "not_found");
}
} // namespace

PortraitModule::PortraitModule(ServiceCore &core, AccountModule &account) : m_core(core), m_account(account)
{
    // The inner lambda copies the handler pointer, since it is called after bind() has returned.
    auto bind = [this](FakeReply (PortraitModule::*handler)(const ServiceCall &)) {
        return [this, handler](const ServiceCall &call) {
            if (!m_account.authorize(call.request))
                return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
            return (this->*handler)(call);
        };
    };
    const std::string base = "workspace/api/roleplay/portraits";
    core.route("GET", base, bind(&PortraitModule::list));
    core.route("POST", base + "/quote", bind(&PortraitModule::quote));
    core.route("POST", base, bind(&PortraitModule::generate));
    core.route("GET", base + "/{portraitId}", bind(&PortraitModule::fetchOne));
    core.route("DELETE", base + "/{portraitId}", bind(&PortraitModule::remove));
    core.route("GET", base + "/{portraitId}/image", bind(&PortraitModule::image));
    core.addModule(this);
    // Sets the standard quote and the default image; without this a new module would answer a null
    // quote and 404 for images.
    reset();
}

void PortraitModule::reset()
{
    Lock lock(m_core.worldLock());
    m_portraits.clear();
    m_fetches.clear();
    m_images.clear();
    m_defaultImage = {ServiceReplies::samplePNG(), "image/png"};
    m_listAnswer.reset();
    m_listExtras = json::array();
    m_quote = standardQuote();
    m_generateAnswer.reset();
    m_failGenerations.reset();
    m_readyAfter = 1;
    m_serial = 0;
}

std::string PortraitModule::addPortrait(json portrait)
{
    Lock lock(m_core.worldLock());
    if (!portrait.contains("id"))
        portrait["id"] = "por-" + std::to_string(++m_serial);
    // Read before the move below takes the portrait away. An id of another type is stored as given
    // but returned as an empty string.
    const std::string id = portrait["id"].is_string() ? portrait["id"].get<std::string>() : std::string();
    m_portraits.insert(m_portraits.begin(), std::move(portrait));
    return id;
}

// The pointer goes into m_portraits, so it holds only until the next insert or erase. With
// duplicate ids the latest portrait is found, as it stands first.
json *PortraitModule::find(const std::string &id)
{
    for (json &portrait : m_portraits)
        if (text(portrait, "id") == id)
            return &portrait;
    return nullptr;
}

std::optional<json> PortraitModule::portrait(const std::string &id) const
{
    Lock lock(m_core.worldLock());
    json *found = const_cast<PortraitModule *>(this)->find(id);
    return found ? std::optional(*found) : std::nullopt;
}

std::vector<json> PortraitModule::portraits() const
{
    Lock lock(m_core.worldLock());
    return m_portraits;
}

void PortraitModule::finish(const std::string &id, const std::string &status, const std::string &error)
{
    Lock lock(m_core.worldLock());
    if (json *found = find(id)) {
        (*found)["status"] = status;
        if (!error.empty())
            (*found)["error"] = error;
    }
}

void PortraitModule::setListAnswer(json answer)
{
    Lock lock(m_core.worldLock());
    m_listAnswer = std::move(answer);
}

void PortraitModule::setListExtras(json extras)
{
    Lock lock(m_core.worldLock());
    m_listExtras = std::move(extras);
}

void PortraitModule::setQuote(json answer)
{
    Lock lock(m_core.worldLock());
    m_quote = std::move(answer);
}

void PortraitModule::setReadyAfterFetches(int fetches)
{
    Lock lock(m_core.worldLock());
    m_readyAfter = fetches;
}

void PortraitModule::setFailGenerations(std::string error)
{
    Lock lock(m_core.worldLock());
    m_failGenerations = std::move(error);
}

void PortraitModule::setGenerateAnswer(json answer)
{
    Lock lock(m_core.worldLock());
    m_generateAnswer = std::move(answer);
}

void PortraitModule::setImage(const std::string &id, std::string bytes, std::string contentType)
{
    Lock lock(m_core.worldLock());
    m_images[id] = {std::move(bytes), std::move(contentType)};
}

void PortraitModule::setDefaultImage(std::string bytes, std::string contentType)
{
    Lock lock(m_core.worldLock());
    m_defaultImage = {std::move(bytes), std::move(contentType)};
}

FakeReply PortraitModule::list(const ServiceCall &call)
{
    if (m_listAnswer)
        return FakeReply::json(*m_listAnswer);
    const std::optional<std::string> role = call.request.queryItem("roleId");
    const std::optional<std::string> session = call.request.queryItem("sessionId");
    json list = json::array();
    for (const json &portrait : m_portraits) {
        // Both filters must match when both are given. A portrait without the key reads as empty
        // and so drops out under any non-empty filter.
        if (role && text(portrait, "roleId") != *role)
            continue;
        if (session && text(portrait, "sessionId") != *session)
            continue;
        list.push_back(portrait);
    }
    // Extras follow unfiltered and cannot be fetched by id, as they are not stored in m_portraits.
    for (const json &extra : m_listExtras)
        list.push_back(extra);
    return FakeReply::json({{"portraits", list}});
}

FakeReply PortraitModule::quote(const ServiceCall &)
{
    return FakeReply::json(m_quote);
}

FakeReply PortraitModule::generate(const ServiceCall &call)
{
    if (m_generateAnswer)
        return FakeReply::json(*m_generateAnswer);
    const json &target = bodyOf(call);
    // The id is made before createdAt reads the counter, as braces evaluate left to right: the
    // first portrait after a reset is "por-1" at 1767225601.
    json portrait = {{"id", "por-" + std::to_string(++m_serial)}, {"kind", text(target, "kind")},
                     {"status", "pending"}, {"model", text(m_quote, "model")}, {"createdAt", 1767225600 + m_serial}};
    for (const char *key : {"roleId", "sessionId", "participantId", "stage"})
        if (!text(target, key).empty())
            portrait[key] = text(target, key);
    m_portraits.insert(m_portraits.begin(), portrait);
    return FakeReply::json({{"portrait", portrait}});
}

FakeReply PortraitModule::fetchOne(const ServiceCall &call)
{
    const std::string id = call.capture("portraitId");
    json *found = find(id);
    if (!found)
        return notFound();
    // Counted before the check, so the nth fetch itself shows the change: with m_readyAfter at 2,
    // fetch one answers "pending" and fetch two "ready". With 0 the status waits for finish().
    const int fetches = ++m_fetches[id];
    if (text(*found, "status") == "pending") {
        // Failure goes first, so it strikes on the next fetch whatever m_readyAfter says;
        // portraits no longer pending are not changed.
        if (m_failGenerations) {
            (*found)["status"] = "failed";
            (*found)["error"] = *m_failGenerations;
        } else if (m_readyAfter > 0 && fetches >= m_readyAfter) {
            (*found)["status"] = "ready";
        }
    }
    return FakeReply::json({{"portrait", *found}});
}

FakeReply PortraitModule::remove(const ServiceCall &call)
{
    const std::string id = call.capture("portraitId");
    const auto it = std::find_if(m_portraits.begin(), m_portraits.end(),
                                 [&](const json &portrait) { return text(portrait, "id") == id; });
    if (it == m_portraits.end())
        return notFound();
    m_portraits.erase(it);
    return FakeReply::json(json::object());
}

FakeReply PortraitModule::image(const ServiceCall &call)
{
    const std::string id = call.capture("portraitId");
    const auto it = m_images.find(id);
    // Only m_images is consulted, so an id needs no stored portrait. An own image with empty bytes
    // gives 404 for that id even while the default image has bytes.
    const auto &[bytes, type] = it != m_images.end() ? it->second : m_defaultImage;
    if (bytes.empty())
        return notFound();
    return FakeReply::text(bytes, 200, type);
}

} // namespace halvern::fakes
