/*
 * Answers the fake's three model routes from state that callers set up, and registers completions
 * with the usage module. The setters and reset() write that state under the core's world lock;
 * each handler checks the caller's key with the account module before it replies from it.
 * completions() builds its reply from the script or an echo and sends it through withRequestID(),
 * which takes the next id, registers it for the user and adds the header. The other two handlers
 * reply without an id.
 */
#include "ModelModule.h"

#include "ServiceReplies.h"

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

json defaultChatModels()
{
    return {{"models", json::array({{{"id", "chat-small"}, {"displayName", "Chat Small"}, {"vision", true}},
                                    {{"id", "chat-reasoner"}, {"name", "Chat Reasoner"}}})},
            {"defaultModel", "chat-small"}};
}

json defaultModelList()
{
    return json::array({{{"id", "chat-small"}, {"object", "model"}, {"display_name", "Chat Small"}},
                        {{"id", "chat-reasoner"}, {"object", "model"}}});
}

} // namespace

ModelModule::ModelModule(ServiceCore &core, AccountModule &account, UsageModule &usage)
    : m_core(core), m_account(account), m_usage(usage)
{
    // Runs before the routes are registered, so the first call already finds the default
    // documents.
    reset();
    core.route("POST", "v1/chat/completions", [this](const ServiceCall &call) { return completions(call); });
    core.route("GET", "v1/models", [this](const ServiceCall &call) { return models(call); });
    core.route("GET", "workspace/api/models", [this](const ServiceCall &call) { return chatModels(call); });
    core.addModule(this);
}

void ModelModule::reset()
{
    // m_serial is left as it is: after "req-3" and a reset the next fresh id is "req-4".
    Lock lock(m_core.worldLock());
    m_chatModels = defaultChatModels();
    m_chatModelsReply.reset();
    m_modelList = defaultModelList();
    m_script.reset();
    m_queuedIDs.clear();
    m_issued.clear();
    m_price = 1250;
}

void ModelModule::setChatModels(const json &document)
{
    Lock lock(m_core.worldLock());
    m_chatModels = document;
    // A canned reply wins over the document in chatModels(), so it is dropped here; otherwise the
    // new document would stay hidden.
    m_chatModelsReply.reset();
}

void ModelModule::setChatModelsReply(FakeReply reply)
{
    Lock lock(m_core.worldLock());
    m_chatModelsReply = std::move(reply);
}

void ModelModule::setModelList(const json &data)
{
    Lock lock(m_core.worldLock());
    m_modelList = data;
}

void ModelModule::setChatScript(std::optional<ChatScript> script)
{
    Lock lock(m_core.worldLock());
    m_script = std::move(script);
}

void ModelModule::queueRequestIDs(std::vector<std::optional<std::string>> ids)
{
    Lock lock(m_core.worldLock());
    m_queuedIDs.insert(m_queuedIDs.end(), ids.begin(), ids.end());
}

void ModelModule::setPrice(int64_t quota)
{
    Lock lock(m_core.worldLock());
    m_price = quota;
}

std::vector<std::string> ModelModule::issuedRequestIDs() const
{
    Lock lock(m_core.worldLock());
    return m_issued;
}

std::optional<std::string> ModelModule::nextRequestID()
{
    // Queued entries go first and leave the counter alone. An empty entry comes back as nullopt,
    // which withRequestID() takes as no header.
    if (!m_queuedIDs.empty()) {
        auto id = m_queuedIDs.front();
        m_queuedIDs.pop_front();
        return id;
    }
    return "req-" + std::to_string(++m_serial);
}

FakeReply ModelModule::withRequestID(FakeReply reply, std::optional<int64_t> chargedUser)
{
    const auto id = nextRequestID();
    // Without an id nothing is recorded or charged: the reply goes out unchanged, though the queue
    // entry is used up.
    if (!id)
        return reply;
    m_issued.push_back(*id);
    if (chargedUser)
        m_usage.registerRequest(*id, *chargedUser, m_price);
    return reply.withHeader(requestIDHeader, *id);
}

FakeReply ModelModule::completions(const ServiceCall &call)
{
    const auto user = m_account.userForKey(call.request.bearer().value_or(""));
    // A refused call takes an id too, but with no user to charge it is only listed in m_issued.
    if (!user)
        return withRequestID(FakeReply::json({{"error", {{"message", "invalid key"}, {"type", "authentication_error"}}}}, 401),
                             std::nullopt);
    const json body = call.request.json.value_or(json::object());
    ChatScript script;
    if (m_script) {
        script = *m_script;
    } else {
        // value() throws on anything but an object, so other bodies fall back to the default
        // model.
        script.model = body.is_object() ? body.value("model", "chat-small") : "chat-small";
        script.text = {"You said: ", ProviderFake::lastUserText(body)};
        script.usage = std::make_pair(12, 8);
    }
    const bool stream = body.is_object() && body.value("stream", false) == true;
    return withRequestID(stream ? ProviderFake::chatCompletionsStream(script) : ProviderFake::chatCompletion(script), user);
}

FakeReply ModelModule::models(const ServiceCall &call)
{
    if (!m_account.userForKey(call.request.bearer().value_or("")))
        return FakeReply::json({{"error", {{"message", "invalid key"}, {"type", "authentication_error"}}}}, 401);
    return FakeReply::json({{"object", "list"}, {"data", m_modelList}});
}

FakeReply ModelModule::chatModels(const ServiceCall &call)
{
    if (!m_account.userForKey(call.request.header("X-Model-Key").value_or("")))
        return ServiceReplies::keyError(401, "invalid key");
    if (m_chatModelsReply)
        return *m_chatModelsReply;
    return FakeReply::json(m_chatModels);
}

} // namespace halvern::fakes
