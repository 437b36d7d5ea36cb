#pragma once

#include "ChatRunSeam.h"

#include "agent/runner/AgentRunner.h"

namespace halvern {

// The agent runner as the turn of a chat, with the runner's outside parties given (tests script
// the model and the MCP tools).
ChatRunFactory agentRunFactory(AgentRunner::Services services);

} // namespace halvern
