#include "AgentRunFactory.h"

#include "agent/runner/AgentRunner.h"
#include "agent/toolset/CodeToolSet.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

namespace halvern {

namespace {

QCoro::Task<> runAgentTurn(ChatRunRequest request, AgentRunner::Services services)
{
    AgentRunner::Configuration configuration;
    configuration.provider = request.configuration.provider;
    configuration.apiKey = request.configuration.apiKey;
    configuration.modelID = request.configuration.modelID;
    configuration.reasoning = request.configuration.reasoning;
    configuration.systemPrompt = request.configuration.systemPrompt;
    configuration.mode = request.configuration.mode;
    configuration.workspace = request.configuration.workspace;
    configuration.isCodeMode = request.configuration.isCodeMode;
    // The turn's tools: the code tools over the project folder (the MCP tools join in the runner).
    QList<AgentToolPtr> tools = makeCodeTools(configuration.workspace);
    // The runner lives exactly as long as this frame, which the run task awaits.
    auto runner = std::make_unique<AgentRunner>(configuration, request.conversation.data(), request.conversationID,
                                                request.history, request.response.data(), request.context, tools,
                                                request.onUpdate, services);
    QCoro::Task<void> turn = runner->run(request.token);
    co_await turn;
}

} // namespace

ChatRunFactory agentRunFactory()
{
    return agentRunFactory(AgentRunner::Services());
}

ChatRunFactory agentRunFactory(AgentRunner::Services services)
{
    return [services](ChatRunRequest request) { return runAgentTurn(std::move(request), services); };
}

} // namespace halvern
