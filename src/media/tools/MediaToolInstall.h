#pragma once

#include "agent/core/AgentTool.h"

#include <QList>

namespace halvern {

// "list_media_models", "generate_image" and "generate_video", in this order.
QList<AgentToolPtr> makeMediaTools();

// Hands the media tools to the agent's tool set, which offers them to signed-in users.
void installMediaTools();

} // namespace halvern
