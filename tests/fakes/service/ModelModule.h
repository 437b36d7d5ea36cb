#pragma once

#include "AccountModule.h"
#include "ProviderFake.h"
#include "UsageModule.h"

#include <deque>

namespace halvern::fakes {

// The charged model endpoint ("v1/chat/completions", "v1/models", Bearer service key) and the
// chat model list ("workspace/api/models", X-Model-Key). Every model answer head carries a
// fresh request id, which is registered with the usage module at the current price.
class ModelModule : public ServiceModule {
public:
    static constexpr const char *requestIDHeader = "X-Zezere-Request-Id";

    ModelModule(ServiceCore &core, AccountModule &account, UsageModule &usage);
    void reset() override;

    // The document of "workspace/api/models" (any JSON, malformed ones included).
    void setChatModels(const nlohmann::json &document);
    // The "data" list of "v1/models".
    void setModelList(const nlohmann::json &data);
    // A scripted reply; without one the endpoint echoes the last user message.
    void setChatScript(std::optional<ChatScript> script);
    // What the next answers carry as request id, one per answer: a value (blank and padded
    // ones too) or nothing for no header. Afterwards fresh ids ("req-<n>") again.
    void queueRequestIDs(std::vector<std::optional<std::string>> ids);
    void setPrice(int64_t quota);
    // The request ids handed out so far.
    std::vector<std::string> issuedRequestIDs() const;

private:
    std::optional<std::string> nextRequestID();
    FakeReply withRequestID(FakeReply reply, std::optional<int64_t> chargedUser);
    FakeReply completions(const ServiceCall &call);
    FakeReply models(const ServiceCall &call);
    FakeReply chatModels(const ServiceCall &call);

    ServiceCore &m_core;
    AccountModule &m_account;
    UsageModule &m_usage;
    nlohmann::json m_chatModels;
    nlohmann::json m_modelList;
    std::optional<ChatScript> m_script;
    std::deque<std::optional<std::string>> m_queuedIDs;
    std::vector<std::string> m_issued;
    int64_t m_price = 1250;
    uint64_t m_serial = 0;
};

} // namespace halvern::fakes
