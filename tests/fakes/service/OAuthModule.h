#pragma once

#include "AccountModule.h"

namespace halvern::fakes {

// Google and Apple sign-in: "api/oauth/state" issues single-use flow tokens, a fake Google
// authorization page ("fake-oauth/google/authorize") checks its query and redirects back with a
// code, "api/oauth/google" exchanges code and state, "api/oauth/apple/native" takes an Apple
// identity. Both sign users in through the account module.
class OAuthModule : public ServiceModule {
public:
    static constexpr const char *authorizePath = "fake-oauth/google/authorize";

    // How the fake authorization page ends the browser leg.
    enum class GoogleOutcome { code, accessDenied, missingCode, emptyState, wrongState };

    OAuthModule(ServiceCore &core, AccountModule &account);
    void reset() override;

    // Lists a Google provider in "api/status" whose endpoint is the fake authorization page.
    void enableGoogle(const std::string &clientID = "fake-google-client", const std::string &scopes = "openid profile email");
    void setGoogleOutcome(GoogleOutcome outcome);
    // The account a Google or Apple sign-in lands in (created on first use when none is set).
    void setSignInUser(int64_t userId);
    // Answers of the exchanges leave out the user name (the client then reads the profile).
    void setAnswerWithoutName(bool on);
    // The Apple identity token's nonce claim: lowercase hex SHA-256 of the raw nonce; empty: no check.
    void setAppleNonceClaim(const std::string &claim);
    static std::string sha256Hex(const std::string &text);

    std::vector<nlohmann::json> stateBodies() const;  // bodies of "api/oauth/state"
    std::vector<nlohmann::json> appleBodies() const;  // bodies of "api/oauth/apple/native"
    // The queries the authorization page saw, in order, items as received.
    std::vector<FakePairs> authorizeQueries() const;

private:
    int64_t signInUser();
    FakeReply state(const ServiceCall &call);
    FakeReply authorize(const ServiceCall &call);
    FakeReply google(const ServiceCall &call);
    FakeReply apple(const ServiceCall &call);

    ServiceCore &m_core;
    AccountModule &m_account;
    GoogleOutcome m_outcome = GoogleOutcome::code;
    std::optional<int64_t> m_user;
    bool m_withoutName = false;
    std::string m_nonceClaim;
    std::map<std::string, bool> m_states;       // flow token → used
    std::map<std::string, std::string> m_codes; // code → flow token
    std::vector<nlohmann::json> m_stateBodies;
    std::vector<nlohmann::json> m_appleBodies;
    std::vector<FakePairs> m_authorizeQueries;
    uint64_t m_serial = 0;
};

} // namespace halvern::fakes
