#pragma once

#include "agent/core/AgentTool.h"

namespace halvern {

// "list_media_models": tells the model which image and video models the service offers. It
// holds only its definition; reading the catalogue joins with media generation, and until
// then a call fails with a plain message and the tool set does not offer it.
class ListMediaModelsTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

} // namespace halvern
