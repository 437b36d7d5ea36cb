/*
 * Keeps a ledger of charged requests and answers price lookups from it. registerRequest() enters a
 * charge, and depending on the pricing mode it is priced at once, by enough lookups or only by
 * priceNow(); price() is the one place that passes the quota on to the account. Session costs are
 * separate: they come from scripted queues and never touch the ledger. The public methods that
 * read or change this state take the core's world lock.
 */
#include "UsageModule.h"

#include "ServiceReplies.h"

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

FakeReply unauthorized()
{
    return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
}
} // namespace

UsageModule::UsageModule(ServiceCore &core, AccountModule &account) : m_core(core), m_account(account)
{
    core.route("POST", "workspace/api/usage/requests", [this](const ServiceCall &call) { return usageRequests(call); });
    core.route("GET", "workspace/api/sessions/{sessionId}/cost", [this](const ServiceCall &call) { return sessionCost(call); });
    core.addModule(this);
}

void UsageModule::reset()
{
    Lock lock(m_core.worldLock());
    m_pricing = Pricing::immediate;
    m_lookupsToPrice = 1;
    m_charges.clear();
    m_lookups.clear();
    m_sessionCosts.clear();
}

void UsageModule::setPricing(Pricing pricing, int lookups)
{
    Lock lock(m_core.worldLock());
    m_pricing = pricing;
    m_lookupsToPrice = lookups;
}

void UsageModule::registerRequest(const std::string &requestID, int64_t userId, int64_t quota)
{
    Lock lock(m_core.worldLock());
    // Registering an id again replaces its whole entry, so its priced mark, lookup count and
    // scripted answer start over.
    Charge &charge = m_charges[requestID];
    charge = {userId, quota};
    if (m_pricing == Pricing::immediate)
        price(charge);
}

void UsageModule::price(Charge &charge)
{
    // Keeps a charge from reaching the account twice, however often lookups and priceNow() meet
    // it.
    if (charge.priced)
        return;
    charge.priced = true;
    m_account.charge(charge.userId, charge.quota);
}

void UsageModule::priceNow(const std::string &requestID)
{
    Lock lock(m_core.worldLock());
    for (auto &[id, charge] : m_charges)
        if (requestID.empty() || id == requestID)
            price(charge);
}

bool UsageModule::isPriced(const std::string &requestID) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_charges.find(requestID);
    return it != m_charges.end() && it->second.priced;
}

void UsageModule::setAnsweredPrice(const std::string &requestID, const json &value)
{
    Lock lock(m_core.worldLock());
    // An id that was not registered gets an entry here. Marking it priced makes the next lookup
    // answer the value, and price() then skips it, so the account is not charged.
    m_charges[requestID].answered = value;
    m_charges[requestID].priced = true;
}

int UsageModule::failLookup(int nth)
{
    // The rule lets the handler run and then overwrites its reply, so a failed lookup still counts
    // towards pricing and is recorded.
    return m_core.addRule(ServiceRule::on("POST", "workspace/api/usage/requests")
                              .named("failing lookup")
                              .nth(nth)
                              .passThrough([](FakeReply &reply) {
                                  reply = ServiceReplies::workspaceError(500, "usage lookup failed", "internal");
                              }));
}

std::vector<std::vector<std::string>> UsageModule::lookups() const
{
    Lock lock(m_core.worldLock());
    return m_lookups;
}

void UsageModule::setSessionCosts(const std::string &sessionID, std::vector<json> answers)
{
    Lock lock(m_core.worldLock());
    m_sessionCosts[sessionID] = std::deque<json>(answers.begin(), answers.end());
}

FakeReply UsageModule::usageRequests(const ServiceCall &call)
{
    if (!m_account.authorize(call.request))
        return unauthorized();
    const json *ids = nullptr;
    if (call.request.json && call.request.json->is_object() && call.request.json->contains("ids"))
        ids = &(*call.request.json)["ids"];
    if (!ids || !ids->is_array() || ids->empty() || ids->size() > 200)
        return ServiceReplies::workspaceError(400, "ids must list 1 to 200 request ids", "invalid_request");
    std::vector<std::string> asked;
    json quota = json::object();
    for (const json &id : *ids) {
        if (!id.is_string())
            return ServiceReplies::workspaceError(400, "ids must be strings", "invalid_request");
        asked.push_back(id.get<std::string>());
        const auto it = m_charges.find(asked.back());
        if (it == m_charges.end())
            continue;
        Charge &charge = it->second;
        // The count goes up in every pricing mode. With afterLookups and a limit of 2, the first
        // lookup leaves the id out of the answer; the second prices it and answers it in the same
        // reply.
        if (++charge.lookups >= m_lookupsToPrice && m_pricing == Pricing::afterLookups)
            price(charge);
        if (charge.priced)
            quota[asked.back()] = charge.answered.value_or(json(charge.quota));
    }
    m_lookups.push_back(std::move(asked));
    return FakeReply::json({{"quota", quota}});
}

FakeReply UsageModule::sessionCost(const ServiceCall &call)
{
    if (!m_account.authorize(call.request))
        return unauthorized();
    auto it = m_sessionCosts.find(call.capture("sessionId"));
    if (it == m_sessionCosts.end() || it->second.empty())
        return FakeReply::json({{"quota", 0}, {"requests", 0}, {"pending", 0}});
    json answer = it->second.front();
    // The last answer stays in the queue: a script of two costs answers first, second, second and
    // so on.
    if (it->second.size() > 1)
        it->second.pop_front();
    return FakeReply::json(answer);
}

} // namespace halvern::fakes
