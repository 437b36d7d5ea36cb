/*
 * Plays the server side of the Google and Apple sign-ins and records what the client sent, to be
 * read back later. A Google sign-in takes three calls in order: state() issues a flow token,
 * authorize() binds a fresh code to it and redirects, and google() accepts the pair once. apple()
 * is a single call that stands apart from that flow until the end. Both finish in signInUser(),
 * which picks or creates the account, and the account module writes the answer.
 */
#include "OAuthModule.h"

#include "ServiceReplies.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

bool isFlatStringObject(const std::optional<json> &body)
{
    // An empty object passes, as no value breaks the rule; a missing body, an array or
    // {"provider": 1} does not.
    if (!body || !body->is_object())
        return false;
    for (const auto &[key, value] : body->items())
        if (!value.is_string())
            return false;
    return true;
}
} // namespace

OAuthModule::OAuthModule(ServiceCore &core, AccountModule &account) : m_core(core), m_account(account)
{
    core.route("POST", "api/oauth/state", [this](const ServiceCall &call) { return state(call); });
    core.route("GET", authorizePath, [this](const ServiceCall &call) { return authorize(call); });
    core.route("GET", "api/oauth/google", [this](const ServiceCall &call) { return google(call); });
    core.route("POST", "api/oauth/apple/native", [this](const ServiceCall &call) { return apple(call); });
    core.addModule(this);
}

void OAuthModule::reset()
{
    // m_serial keeps counting, so a token or code from before a reset is not issued a second time;
    // the emptied maps make google() refuse it.
    Lock lock(m_core.worldLock());
    m_outcome = GoogleOutcome::code;
    m_user.reset();
    m_withoutName = false;
    m_nonceClaim.clear();
    m_states.clear();
    m_codes.clear();
    m_stateBodies.clear();
    m_appleBodies.clear();
    m_authorizeQueries.clear();
}

void OAuthModule::enableGoogle(const std::string &clientID, const std::string &scopes)
{
    const std::string endpoint = m_core.url(QString::fromLatin1(authorizePath)).toString().toStdString();
    m_account.setStatusKey("custom_oauth_providers",
                           json::array({{{"slug", "google"}, {"client_id", clientID},
                                         {"authorization_endpoint", endpoint}, {"scopes", scopes}}}));
}

void OAuthModule::setGoogleOutcome(GoogleOutcome outcome)
{
    Lock lock(m_core.worldLock());
    m_outcome = outcome;
}

void OAuthModule::setSignInUser(int64_t userId)
{
    Lock lock(m_core.worldLock());
    m_user = userId;
}

void OAuthModule::setAnswerWithoutName(bool on)
{
    Lock lock(m_core.worldLock());
    m_withoutName = on;
}

void OAuthModule::setAppleNonceClaim(const std::string &claim)
{
    Lock lock(m_core.worldLock());
    m_nonceClaim = claim;
}

std::string OAuthModule::sha256Hex(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

std::vector<json> OAuthModule::stateBodies() const
{
    Lock lock(m_core.worldLock());
    return m_stateBodies;
}

std::vector<json> OAuthModule::appleBodies() const
{
    Lock lock(m_core.worldLock());
    return m_appleBodies;
}

std::vector<FakePairs> OAuthModule::authorizeQueries() const
{
    Lock lock(m_core.worldLock());
    return m_authorizeQueries;
}

int64_t OAuthModule::signInUser()
{
    // The created id is kept in m_user, so later sign-ins of either kind land in the same account
    // until reset() or setSignInUser(). An id set from outside skips this block and gets no key
    // here.
    if (!m_user) {
        ServiceUser user;
        user.username = "social-user";
        user.email = "social@example.com";
        m_user = m_account.addUser(std::move(user));
        // A first Google or Apple sign-in creates the account with its key, like a registration.
        m_account.giveDefaultKey(*m_user);
    }
    return *m_user;
}

FakeReply OAuthModule::state(const ServiceCall &call)
{
    // Recorded before the check, so refused requests show up too; one without JSON counts as null.
    m_stateBodies.push_back(call.request.json.value_or(json()));
    // The shape check has to come first: once it has passed, value() can read "provider" as a
    // string without throwing.
    if (!isFlatStringObject(call.request.json) || call.request.json->value("provider", "") != "google")
        return ServiceReplies::refusal(400, "Unknown provider");
    // Tokens and codes draw on one counter: the first flow gets "flow-1" and its code is then
    // "code-2".
    const std::string token = "flow-" + std::to_string(++m_serial);
    m_states[token] = false;
    return ServiceReplies::envelope({{"flow_token", token}});
}

FakeReply OAuthModule::authorize(const ServiceCall &call)
{
    const ServiceRequest &request = call.request;
    m_authorizeQueries.push_back(request.query);
    // The items the client adds, in this order, after any of the endpoint's own.
    static const std::vector<std::string> expected{"client_id", "redirect_uri", "response_type", "scope", "state", "prompt"};
    std::vector<std::string> names;
    for (const auto &[name, value] : request.query)
        names.push_back(name);
    // Only the last six names are compared, so with one item of the endpoint's own in front the
    // comparison starts at the second name. The size test keeps the iterator from landing before
    // begin().
    const bool ordered = names.size() >= expected.size()
        && std::equal(expected.begin(), expected.end(), names.end() - qsizetype(expected.size()));
    const auto redirect = request.queryItem("redirect_uri");
    const auto flow = request.queryItem("state");
    if (!ordered || !redirect || request.queryItem("response_type") != "code"
        || request.queryItem("prompt") != "select_account")
        return ServiceReplies::html(400, "Malformed authorization request");
    QUrl target(QString::fromStdString(*redirect));
    QUrlQuery query;
    switch (m_outcome) {
    case GoogleOutcome::accessDenied:
        query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        break;
    case GoogleOutcome::missingCode:
        query.addQueryItem(QStringLiteral("state"), QString::fromStdString(flow.value_or("")));
        break;
    // The code is bound to the real flow in all three cases and only the returned state differs. A
    // client that sends "flow-wrong" on to google() is refused, since that token is never issued.
    case GoogleOutcome::emptyState:
    case GoogleOutcome::wrongState:
    case GoogleOutcome::code: {
        const std::string code = "code-" + std::to_string(++m_serial);
        m_codes[code] = flow.value_or("");
        query.addQueryItem(QStringLiteral("code"), QString::fromStdString(code));
        const std::string state = m_outcome == GoogleOutcome::emptyState ? ""
            : m_outcome == GoogleOutcome::wrongState                   ? "flow-wrong"
                                                                       : flow.value_or("");
        query.addQueryItem(QStringLiteral("state"), QString::fromStdString(state));
        break;
    }
    }
    target.setQuery(query);
    return FakeReply::redirect(target.toString(QUrl::FullyEncoded).toStdString());
}

FakeReply OAuthModule::google(const ServiceCall &call)
{
    const auto code = call.request.queryItem("code");
    const auto flow = call.request.queryItem("state");
    const auto known = flow ? m_states.find(*flow) : m_states.end();
    if (!code || known == m_states.end() || known->second)
        return ServiceReplies::refusal(400, "Unknown or used state");
    // The state is used up before the code is checked, so a wrong code costs the whole flow: a
    // retry with the right one gets the 400 for a used state.
    known->second = true;
    const auto issued = m_codes.find(*code);
    if (issued == m_codes.end() || issued->second != *flow)
        return ServiceReplies::refusal(400, "Invalid authorization code");
    m_codes.erase(issued);
    return m_account.signInAnswer(signInUser(), !m_withoutName);
}

FakeReply OAuthModule::apple(const ServiceCall &call)
{
    const auto &body = call.request.json;
    m_appleBodies.push_back(body.value_or(json()));
    if (!isFlatStringObject(body))
        return ServiceReplies::refusal(400, "Malformed Apple sign-in");
    // Presence is enough here; an empty string passes.
    for (const char *key : {"identity_token", "authorization_code", "nonce", "user"})
        if (!body->contains(key))
            return ServiceReplies::refusal(400, std::string("Missing ") + key);
    // The body carries the raw nonce and the claim its hash, so the nonce is hashed before
    // comparing. toHex() gives lowercase digits, so an uppercase claim would not match.
    if (!m_nonceClaim.empty() && sha256Hex(body->value("nonce", "")) != m_nonceClaim)
        return ServiceReplies::refusal(401, "The nonce does not match the identity token");
    return m_account.signInAnswer(signInUser(), !m_withoutName);
}

} // namespace halvern::fakes
