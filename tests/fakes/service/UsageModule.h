#pragma once

#include "AccountModule.h"

#include <deque>

namespace halvern::fakes {

// The cost routes: "workspace/api/usage/requests" prices the model endpoint's request ids,
// "workspace/api/sessions/{id}/cost" answers a story's running cost. The model module
// registers every charged request here; a price lands on the user's figures when it is set.
class UsageModule : public ServiceModule {
public:
    enum class Pricing {
        immediate,    // priced when the request is made
        afterLookups, // priced once it was looked up N times
        onCommand,    // priced only by priceNow()
    };

    UsageModule(ServiceCore &core, AccountModule &account);
    void reset() override;

    void setPricing(Pricing pricing, int lookups = 1);
    // Registers a charged request of `userId` that will cost `quota`.
    void registerRequest(const std::string &requestID, int64_t userId, int64_t quota);
    // Prices one request (or, with an empty id, every unpriced one) now.
    void priceNow(const std::string &requestID = {});
    bool isPriced(const std::string &requestID) const;
    // Replaces the price an id is answered with by any JSON value (wrong types for tests).
    void setAnsweredPrice(const std::string &requestID, const nlohmann::json &value);

    // The `nth` "usage/requests" call from now on (1-based) fails with a 500; returns the rule id.
    int failLookup(int nth);
    // The id lists of the "usage/requests" bodies so far, in arrival order (failed ones too).
    std::vector<std::vector<std::string>> lookups() const;

    // Answers of "sessions/{id}/cost", one per fetch; the last one repeats.
    void setSessionCosts(const std::string &sessionID, std::vector<nlohmann::json> answers);

private:
    struct Charge {
        int64_t userId = 0;
        int64_t quota = 0;
        bool priced = false;
        int lookups = 0;
        std::optional<nlohmann::json> answered;
    };

    void price(Charge &charge);
    FakeReply usageRequests(const ServiceCall &call);
    FakeReply sessionCost(const ServiceCall &call);

    ServiceCore &m_core;
    AccountModule &m_account;
    Pricing m_pricing = Pricing::immediate;
    int m_lookupsToPrice = 1;
    std::map<std::string, Charge> m_charges;
    std::vector<std::vector<std::string>> m_lookups;
    std::map<std::string, std::deque<nlohmann::json>> m_sessionCosts;
};

} // namespace halvern::fakes
