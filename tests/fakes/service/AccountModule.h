#pragma once

#include "ServiceCore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvern::fakes {

// A service key of a user, as "api/token/" lists it.
struct ServiceKey {
    int64_t id = 0;
    std::string key; // without the "sk-" prefix
    bool isDefault = false;
    int status = 1; // 1 = enabled
};

struct ServiceUser {
    int64_t id = 0;
    std::string username;
    std::string password;
    std::string email;
    int64_t quota = 5000000;
    int64_t usedQuota = 0;
    int64_t requestCount = 0;
    bool twoFactor = false;                // sign-ins answer without an access token
    std::optional<int64_t> defaultTokenId; // absent: "api/user/self" leaves it out
    std::vector<ServiceKey> keys;
    std::optional<std::string> avatar; // image bytes; none answers 404
    bool deletionPending = false;
};

// The account routes (api/…) and the avatar, with users, access tokens, refresh cookies and
// service keys. Other modules ask it who a token or a key belongs to.
class AccountModule : public ServiceModule {
public:
    static constexpr const char *cookieName = "new_api_refresh";

    enum class Rotation {
        none,   // the refresh cookie stays valid and no new one is set
        grace,  // a new cookie each refresh; the old one keeps working for a few more uses
        strict, // a new cookie each refresh; the old one dies on first use
    };
    enum class RefreshOutcome {
        normal,
        refuse401,     // 401 in the envelope
        refuse500,     // 500 in the envelope: not a verdict on the session
        withoutToken,  // success without access_token
        withoutCookie, // success without Set-Cookie
    };

    explicit AccountModule(ServiceCore &core);
    void reset() override;

    // --- world ---
    int64_t addUser(ServiceUser user); // id 0 takes the next free id; returns the id
    std::optional<ServiceUser> user(int64_t id) const;
    std::optional<ServiceUser> userNamed(const std::string &username) const;
    void updateUser(int64_t id, const std::function<void(ServiceUser &)> &change);
    // Charged quota raises the used figures and lowers the balance.
    void charge(int64_t userId, int64_t quota);

    // The data of "api/status"; keys may hold any JSON, wrong types included.
    void setStatus(const nlohmann::json &data);
    void setStatusKey(const std::string &key, const nlohmann::json &value);
    nlohmann::json status() const;

    // A new account's default service key, as registration gives one.
    void giveDefaultKey(int64_t id);
    // Codes mailed by "api/verification", by decoded address.
    std::map<std::string, std::string> verificationCodes() const;
    // Whether "api/token/{id}/key" answers with the "sk-" prefix (default) or without.
    void setRevealPrefix(bool withPrefix);

    // --- tokens and cookies ---
    std::string issueToken(int64_t userId);
    bool isTokenValid(const std::string &token) const;
    void expireToken(const std::string &token);
    void expireAllTokens();
    void expireTokensOf(int64_t userId);
    // The next `count` authorized requests answer 401 whatever their token; with `path`, only
    // requests to it count (other requests running meanwhile are answered as usual).
    void failNextAuthorized(int count, std::string path = {});
    void setAlwaysUnauthorized(bool on);
    void setRotation(Rotation rotation, int graceUses = 3);
    void setRefreshOutcome(RefreshOutcome outcome);
    // Attributes after the value of each Set-Cookie.
    void setCookieAttributes(const std::string &attributes);
    std::string issueRefreshCookie(int64_t userId);
    bool isRefreshCookieValid(const std::string &value) const;
    // The tokens and cookies issued so far, oldest first.
    std::vector<std::string> issuedTokens() const;
    std::vector<std::string> issuedCookies() const;

    // The user of the request's bearer token, after the 401 switches; nothing means 401.
    std::optional<int64_t> authorize(const ServiceRequest &request);
    // The user a service key belongs to ("sk-" prefix optional).
    std::optional<int64_t> userForKey(const std::string &key) const;

    // A successful sign-in of the user: token, refresh cookie and the answer's envelope (without
    // "user.username" when `withName` is false); a two-factor user gets no token.
    FakeReply signInAnswer(int64_t userId, bool withName = true);

private:
    struct CookieState {
        int64_t userId = 0;
        bool alive = true;
        std::optional<int> usesLeft; // after rotation in grace mode
    };

    std::optional<int64_t> cookieUser(const std::string &value, bool consume);
    std::string setCookieField(const std::string &value) const;

    FakeReply login(const ServiceCall &call);
    FakeReply registerUser(const ServiceCall &call);
    FakeReply verification(const ServiceCall &call);
    FakeReply self(const ServiceCall &call);
    FakeReply refresh(const ServiceCall &call);
    FakeReply logout(const ServiceCall &call);
    FakeReply deletion(const ServiceCall &call);
    FakeReply tokens(const ServiceCall &call);
    FakeReply revealKey(const ServiceCall &call);
    FakeReply avatar(const ServiceCall &call);

    ServiceCore &m_core;
    std::map<int64_t, ServiceUser> m_users;
    nlohmann::json m_status;
    std::map<std::string, std::string> m_codes;
    std::map<std::string, int64_t> m_tokens; // live tokens
    std::vector<std::string> m_issuedTokens;
    std::map<std::string, CookieState> m_cookies;
    std::vector<std::string> m_issuedCookies;
    int m_failNext = 0;
    std::string m_failNextPath;
    bool m_alwaysUnauthorized = false;
    Rotation m_rotation = Rotation::grace;
    int m_graceUses = 3;
    RefreshOutcome m_refreshOutcome = RefreshOutcome::normal;
    std::string m_cookieAttributes;
    bool m_revealPrefix = true;
    uint64_t m_serial = 0;
};

} // namespace halvern::fakes
