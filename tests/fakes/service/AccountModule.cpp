/*
 * Plays an account backend from memory: users, access tokens, refresh cookies and service keys,
 * reached through the routes the constructor registers. A sign-in issues a token and a refresh
 * cookie; routes that need a user pass the request through authorize to get an id, and refresh
 * trades the cookie for a new token and, depending on the rotation, a new cookie. Public setters
 * script failures such as refused tokens or a refresh without its token. They take the core's
 * recursive world lock, so one locked method can call another on the same thread. Issued tokens
 * and cookies also go into lists that keep them after they expire, until reset.
 */
#include "AccountModule.h"

#include "ServiceReplies.h"

#include <random>

namespace halvern::fakes {

namespace {

using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

const std::string keyPrefix = "sk-";
const std::string defaultCookieAttributes = "Path=/api/user/auth; Secure; HttpOnly";

// The answer of "api/status" after a reset. This module itself reads only email_verification, in
// registerUser; the other members are just served.
json defaultStatus()
{
    return {{"email_verification", false},
            {"account_deletion_grace_days", 7},
            {"custom_oauth_providers", json::array()},
            {"quota_display_type", "COIN"},
            {"en_coin_rate", 100},
            {"quota_per_unit", 500000}};
}

std::string randomHex()
{
    // A function-local static is seeded once, on the first call, and then shared by all callers,
    // so successive calls continue one sequence.
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string text;
    uint64_t bits = generator();
    // Each step turns the lowest four bits into a digit and shifts them out, so 16 steps use up
    // the 64 bits. The text is always 16 characters, leading zeros included, with the lowest digit
    // first.
    for (int i = 0; i < 16; ++i, bits >>= 4)
        text += digits[bits & 15];
    return text;
}

// The string members of a flat JSON object body; anything else reads as absent.
std::optional<std::string> stringField(const ServiceRequest &request, const char *key)
{
    // A request without a JSON body and one whose body is an array or a bare value end the same
    // way, so handlers have one "absent" case to deal with.
    if (!request.json || !request.json->is_object())
        return std::nullopt;
    const auto it = request.json->find(key);
    if (it == request.json->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

FakeReply unauthorized()
{
    return ServiceReplies::refusal(401, "Unauthorized: the access token is invalid or has expired");
}

} // namespace

AccountModule::AccountModule(ServiceCore &core) : m_core(core)
{
    // Fills the state that the member initializers leave empty, the status document and the cookie
    // attributes, before a route can serve it.
    reset();
    // Wraps a member function pointer as the callable a route takes. The lambdas keep the bare
    // this pointer, so the module must outlive the routes and stay at its address.
    auto bind = [this](FakeReply (AccountModule::*handler)(const ServiceCall &)) {
        return [this, handler](const ServiceCall &call) { return (this->*handler)(call); };
    };
    core.route("GET", "api/status", [this](const ServiceCall &) { return ServiceReplies::envelope(m_status); });
    core.route("POST", "api/user/login", bind(&AccountModule::login));
    core.route("POST", "api/user/register", bind(&AccountModule::registerUser));
    core.route("GET", "api/verification", bind(&AccountModule::verification));
    core.route("GET", "api/user/self", bind(&AccountModule::self));
    core.route("POST", "api/user/auth/refresh", bind(&AccountModule::refresh));
    core.route("POST", "api/user/auth/logout", bind(&AccountModule::logout));
    core.route("POST", "api/user/self/deletion", bind(&AccountModule::deletion));
    core.route("GET", "api/token/", bind(&AccountModule::tokens));
    core.route("POST", "api/token/{keyId}/key", bind(&AccountModule::revealKey));
    core.route("GET", "workspace/api/avatar", bind(&AccountModule::avatar));
    core.addModule(this);
}

// Puts the world and the failure switches back to their defaults. m_serial is left alone, so the
// numbers in tokens and cookies go on rising and a value from before the reset is not issued
// again.
void AccountModule::reset()
{
    Lock lock(m_core.worldLock());
    m_users.clear();
    m_status = defaultStatus();
    m_codes.clear();
    m_tokens.clear();
    m_issuedTokens.clear();
    m_cookies.clear();
    m_issuedCookies.clear();
    m_failNext = 0;
    m_failNextPath.clear();
    m_alwaysUnauthorized = false;
    m_rotation = Rotation::grace;
    m_graceUses = 3;
    m_refreshOutcome = RefreshOutcome::normal;
    m_cookieAttributes = defaultCookieAttributes;
    m_revealPrefix = true;
}

// ---- world ----

int64_t AccountModule::addUser(ServiceUser user)
{
    // An id of 0 takes the highest id plus one, which is the last key of the ordered map: after
    // users 1 and 7 comes 8. An explicit id that already exists replaces that user.
    Lock lock(m_core.worldLock());
    if (user.id == 0)
        user.id = m_users.empty() ? 1 : m_users.rbegin()->first + 1;
    const int64_t id = user.id;
    m_users[id] = std::move(user);
    return id;
}

std::optional<ServiceUser> AccountModule::user(int64_t id) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_users.find(id);
    return it == m_users.end() ? std::nullopt : std::optional<ServiceUser>(it->second);
}

std::optional<ServiceUser> AccountModule::userNamed(const std::string &username) const
{
    Lock lock(m_core.worldLock());
    for (const auto &[id, user] : m_users)
        if (user.username == username)
            return user;
    return std::nullopt;
}

// Runs the change on the stored user while the lock is held, so its edits appear as one step to
// other locked methods. An unknown id does nothing, and the callback is not called.
void AccountModule::updateUser(int64_t id, const std::function<void(ServiceUser &)> &change)
{
    Lock lock(m_core.worldLock());
    if (auto it = m_users.find(id); it != m_users.end())
        change(it->second);
}

// Does not check the balance, so it may go below zero. Charging 200 to a new user with 5000000
// leaves 4999800, with 200 used and one request more.
void AccountModule::charge(int64_t userId, int64_t quota)
{
    updateUser(userId, [quota](ServiceUser &user) {
        user.quota -= quota;
        user.usedQuota += quota;
        user.requestCount += 1;
    });
}

void AccountModule::setStatus(const json &data)
{
    Lock lock(m_core.worldLock());
    m_status = data;
}

void AccountModule::setStatusKey(const std::string &key, const json &value)
{
    // Needs the status to be an object or null: after setStatus with an array or a bare value,
    // access by key throws. An existing key is overwritten.
    Lock lock(m_core.worldLock());
    m_status[key] = value;
}

json AccountModule::status() const
{
    Lock lock(m_core.worldLock());
    return m_status;
}

std::map<std::string, std::string> AccountModule::verificationCodes() const
{
    Lock lock(m_core.worldLock());
    return m_codes;
}

void AccountModule::setRevealPrefix(bool withPrefix)
{
    Lock lock(m_core.worldLock());
    m_revealPrefix = withPrefix;
}

// ---- tokens and cookies ----

std::string AccountModule::issueToken(int64_t userId)
{
    // The rising serial alone keeps tokens distinct; the random part makes them differ between
    // runs. The user id is not checked here: a token for an unknown user counts as valid in
    // isTokenValid, yet authorize refuses it.
    Lock lock(m_core.worldLock());
    const std::string token = "tok-" + std::to_string(++m_serial) + "-" + randomHex();
    m_tokens[token] = userId;
    m_issuedTokens.push_back(token);
    return token;
}

bool AccountModule::isTokenValid(const std::string &token) const
{
    Lock lock(m_core.worldLock());
    return m_tokens.count(token) > 0;
}

// Only the live map loses the token; issuedTokens still lists it. Refresh cookies are untouched,
// so a client can still get a new token through refresh.
void AccountModule::expireToken(const std::string &token)
{
    Lock lock(m_core.worldLock());
    m_tokens.erase(token);
}

void AccountModule::expireAllTokens()
{
    Lock lock(m_core.worldLock());
    m_tokens.clear();
}

void AccountModule::expireTokensOf(int64_t userId)
{
    Lock lock(m_core.worldLock());
    std::erase_if(m_tokens, [userId](const auto &entry) { return entry.second == userId; });
}

void AccountModule::failNextAuthorized(int count, std::string path)
{
    Lock lock(m_core.worldLock());
    m_failNext = count;
    m_failNextPath = std::move(path);
}

void AccountModule::setAlwaysUnauthorized(bool on)
{
    Lock lock(m_core.worldLock());
    m_alwaysUnauthorized = on;
}

void AccountModule::setRotation(Rotation rotation, int graceUses)
{
    Lock lock(m_core.worldLock());
    m_rotation = rotation;
    m_graceUses = graceUses;
}

void AccountModule::setRefreshOutcome(RefreshOutcome outcome)
{
    Lock lock(m_core.worldLock());
    m_refreshOutcome = outcome;
}

void AccountModule::setCookieAttributes(const std::string &attributes)
{
    Lock lock(m_core.worldLock());
    m_cookieAttributes = attributes;
}

std::string AccountModule::issueRefreshCookie(int64_t userId)
{
    Lock lock(m_core.worldLock());
    const std::string value = "rc-" + std::to_string(++m_serial) + "-" + randomHex();
    // No use limit at first: the cookie works any number of times until a refresh rotates it.
    m_cookies[value] = {userId, true, std::nullopt};
    m_issuedCookies.push_back(value);
    return value;
}

// Makes the same test as cookieUser but uses nothing up, so checking a cookie does not shorten its
// grace.
bool AccountModule::isRefreshCookieValid(const std::string &value) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_cookies.find(value);
    return it != m_cookies.end() && it->second.alive && (!it->second.usesLeft || *it->second.usesLeft > 0);
}

std::vector<std::string> AccountModule::issuedTokens() const
{
    Lock lock(m_core.worldLock());
    return m_issuedTokens;
}

std::vector<std::string> AccountModule::issuedCookies() const
{
    Lock lock(m_core.worldLock());
    return m_issuedCookies;
}

// The switches come before the token, so a scripted 401 also hits requests with a good token or
// none. While m_alwaysUnauthorized is on, the m_failNext count stays as it is. An id returned here
// is present in m_users, which the handlers rely on when they call at().
std::optional<int64_t> AccountModule::authorize(const ServiceRequest &request)
{
    Lock lock(m_core.worldLock());
    if (m_alwaysUnauthorized)
        return std::nullopt;
    // The path must match exactly. With a count of 2 and the path "api/user/self", requests to
    // other paths pass on to the token check and leave the count at 2.
    if (m_failNext > 0 && (m_failNextPath.empty() || request.path == m_failNextPath)) {
        --m_failNext;
        return std::nullopt;
    }
    const auto token = request.bearer();
    if (!token)
        return std::nullopt;
    const auto it = m_tokens.find(*token);
    if (it == m_tokens.end() || !m_users.count(it->second))
        return std::nullopt;
    return it->second;
}

std::optional<int64_t> AccountModule::userForKey(const std::string &key) const
{
    Lock lock(m_core.worldLock());
    // rfind with position 0 only tests the start of the text, so "sk-key1ab" becomes "key1ab" and
    // a key without the prefix stays as it is.
    const std::string bare = key.rfind(keyPrefix, 0) == 0 ? key.substr(keyPrefix.size()) : key;
    // Without this, a missing key or a bare "sk-" would match a user whose stored key is empty.
    if (bare.empty())
        return std::nullopt;
    for (const auto &[id, user] : m_users)
        for (const ServiceKey &k : user.keys)
            if (k.key == bare && k.status == 1)
                return id;
    return std::nullopt;
}

// Finds the owner of a live cookie. With consume, one use is taken off, but only where a limit
// exists: a cookie that was never rotated has none.
std::optional<int64_t> AccountModule::cookieUser(const std::string &value, bool consume)
{
    const auto it = m_cookies.find(value);
    if (it == m_cookies.end() || !it->second.alive)
        return std::nullopt;
    CookieState &state = it->second;
    if (state.usesLeft) {
        if (*state.usesLeft <= 0)
            return std::nullopt;
        if (consume)
            --*state.usesLeft;
    }
    return state.userId;
}

// With empty attributes the field is just name and value, without a trailing "; ".
std::string AccountModule::setCookieField(const std::string &value) const
{
    return std::string(cookieName) + "=" + value + (m_cookieAttributes.empty() ? "" : "; " + m_cookieAttributes);
}

// The user must exist, or at() throws. A two-factor user returns early, before the pending
// deletion is cleared, so only a completed sign-in cancels it.
FakeReply AccountModule::signInAnswer(int64_t userId, bool withName)
{
    Lock lock(m_core.worldLock());
    ServiceUser &user = m_users.at(userId);
    if (user.twoFactor)
        return ServiceReplies::envelope({{"require_2fa", true}});
    // Read before the flag is cleared, as the answer reports whether this sign-in cancelled a
    // deletion.
    const bool cancelled = user.deletionPending;
    user.deletionPending = false;
    json data = {{"access_token", issueToken(user.id)},
                 {"user", {{"id", user.id}, {"username", user.username}}},
                 {"deletion_cancelled", cancelled}};
    if (!withName)
        data["user"].erase("username");
    return ServiceReplies::envelope(data).withHeader("Set-Cookie", setCookieField(issueRefreshCookie(user.id)));
}

// ---- routes ----

FakeReply AccountModule::login(const ServiceCall &call)
{
    // A missing or non-string field leads to the same refusal as a wrong password.
    const auto name = stringField(call.request, "username");
    const auto password = stringField(call.request, "password");
    for (auto &[id, user] : m_users)
        if (name && password && user.username == *name && user.password == *password)
            return signInAnswer(id);
    return ServiceReplies::refusal(200, "The user name or password is wrong, or the user has been banned");
}

FakeReply AccountModule::registerUser(const ServiceCall &call)
{
    const auto name = stringField(call.request, "username");
    const auto password = stringField(call.request, "password");
    // The length is counted in bytes, so a character that takes two bytes in UTF-8 counts twice.
    if (!name || name->empty() || !password || password->size() < 8)
        return ServiceReplies::refusal(200, "Enter a user name and a password of at least 8 characters");
    if (userNamed(*name))
        return ServiceReplies::refusal(200, "This user name is taken");
    const auto email = stringField(call.request, "email");
    // With verification on, the code must equal the latest one stored for this very address; a
    // missing address finds none and is refused. With it off, the address is stored unchecked and
    // may be absent.
    if (m_status.value("email_verification", false) == true) {
        const auto code = stringField(call.request, "verification_code");
        const auto sent = email ? m_codes.find(*email) : m_codes.end();
        if (!code || sent == m_codes.end() || sent->second != *code)
            return ServiceReplies::refusal(200, "The verification code is wrong or has expired");
    }
    ServiceUser user;
    user.username = *name;
    user.password = *password;
    user.email = email.value_or("");
    // The key needs the id that addUser assigns, so the user is stored first. Registration does
    // not sign in: the answer carries no token or cookie.
    giveDefaultKey(addUser(std::move(user)));
    return ServiceReplies::envelope();
}

void AccountModule::giveDefaultKey(int64_t id)
{
    // Key ids derive from the user id: user 3 gets key 301, which also becomes the default token
    // id. An unknown user id changes nothing.
    const std::string key = "key" + std::to_string(id) + randomHex();
    updateUser(id, [&](ServiceUser &u) {
        u.keys.push_back({id * 100 + 1, key, true, 1});
        u.defaultTokenId = id * 100 + 1;
    });
}

FakeReply AccountModule::verification(const ServiceCall &call)
{
    const auto email = call.request.queryItem("email");
    if (!email || email->find('@') == std::string::npos)
        return ServiceReplies::refusal(200, "Invalid e-mail address");
    // Gives six digits from 100000 to 999999: serial 0 makes 100000 and serial 1 makes 107919. The
    // serial is shared with tokens and cookies, so codes depend on what was issued before. A
    // repeated request replaces the address's earlier code.
    m_codes[*email] = std::to_string(100000 + (m_serial++ * 7919) % 900000);
    return ServiceReplies::envelope();
}

FakeReply AccountModule::self(const ServiceCall &call)
{
    const auto id = authorize(call.request);
    if (!id)
        return unauthorized();
    const ServiceUser &user = m_users.at(*id);
    json data = {{"id", user.id},
                 {"username", user.username},
                 {"email", user.email},
                 {"quota", user.quota},
                 {"used_quota", user.usedQuota},
                 {"request_count", user.requestCount}};
    if (user.defaultTokenId)
        data["default_token_id"] = *user.defaultTokenId;
    return ServiceReplies::envelope(data);
}

FakeReply AccountModule::refresh(const ServiceCall &call)
{
    // These two refusals come before the cookie is read, so they neither use it up nor rotate it,
    // and a later refresh can still succeed with it.
    switch (m_refreshOutcome) {
    case RefreshOutcome::refuse401:
        return ServiceReplies::refusal(401, "The refresh was refused");
    case RefreshOutcome::refuse500:
        return ServiceReplies::refusal(500, "The session service is unavailable");
    default:
        break;
    }
    const auto cookie = call.request.cookie(cookieName);
    // Uses up one grace use even when the outcome below leaves out the token.
    const auto userId = cookie ? cookieUser(*cookie, true) : std::nullopt;
    if (!userId || !m_users.count(*userId))
        return ServiceReplies::refusal(401, "No valid refresh cookie");
    if (m_refreshOutcome == RefreshOutcome::withoutToken)
        return ServiceReplies::envelope();
    FakeReply reply = ServiceReplies::envelope({{"access_token", issueToken(*userId)}});
    // Returning before the rotation leaves the presented cookie as it was; otherwise a client that
    // got no replacement would soon lose its session.
    if (m_refreshOutcome == RefreshOutcome::withoutCookie || m_rotation == Rotation::none)
        return reply;
    CookieState &old = m_cookies[*cookie];
    if (m_rotation == Rotation::strict)
        old.alive = false;
    else if (!old.usesLeft)
        old.usesLeft = m_graceUses;
    return reply.withHeader("Set-Cookie", setCookieField(issueRefreshCookie(*userId)));
}

FakeReply AccountModule::logout(const ServiceCall &call)
{
    // Needs no valid token: whatever the request carries is ended, and the answer is a success
    // either way.
    if (const auto token = call.request.bearer())
        m_tokens.erase(*token);
    if (const auto cookie = call.request.cookie(cookieName))
        if (auto it = m_cookies.find(*cookie); it != m_cookies.end())
            it->second.alive = false;
    // The past date makes the client drop its cookie. The path equals the default one, as a client
    // replaces a stored cookie only when name, domain and path agree.
    return ServiceReplies::envelope().withHeader("Set-Cookie", std::string(cookieName) + "=; Path=/api/user/auth; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Secure; HttpOnly");
}

FakeReply AccountModule::deletion(const ServiceCall &call)
{
    const auto id = authorize(call.request);
    if (!id)
        return unauthorized();
    // The member must be the string "true"; a JSON boolean reads as absent and is refused.
    if (stringField(call.request, "confirm") != "true")
        return ServiceReplies::refusal(400, "Confirm the deletion");
    m_users.at(*id).deletionPending = true;
    return ServiceReplies::envelope();
}

FakeReply AccountModule::tokens(const ServiceCall &call)
{
    const auto id = authorize(call.request);
    if (!id)
        return unauthorized();
    json items = json::array();
    // Lists disabled keys too, but not the key text, which only revealKey gives out. Everything
    // fits on one page, so total is the item count.
    for (const ServiceKey &key : m_users.at(*id).keys)
        items.push_back({{"id", key.id}, {"is_default", key.isDefault}, {"status", key.status}, {"name", "key " + std::to_string(key.id)}});
    return ServiceReplies::envelope({{"items", items}, {"total", items.size()}, {"page", 1}});
}

FakeReply AccountModule::revealKey(const ServiceCall &call)
{
    const auto id = authorize(call.request);
    if (!id)
        return unauthorized();
    // Searches only the caller's own keys, so another user's key id gets 404. Ids are compared as
    // text, so a capture that is not a number simply finds nothing.
    for (const ServiceKey &key : m_users.at(*id).keys)
        if (std::to_string(key.id) == call.capture("keyId"))
            return ServiceReplies::envelope({{"key", (m_revealPrefix ? keyPrefix : "") + key.key}});
    return ServiceReplies::refusal(404, "No such key");
}

FakeReply AccountModule::avatar(const ServiceCall &call)
{
    const auto id = authorize(call.request);
    // Errors here take the workspace form, not the envelope that the "api/" routes answer with.
    if (!id)
        return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
    const ServiceUser &user = m_users.at(*id);
    if (!user.avatar)
        return ServiceReplies::workspaceError(404, "no avatar", "not_found");
    return FakeReply::text(*user.avatar, 200, "image/png");
}

} // namespace halvern::fakes
