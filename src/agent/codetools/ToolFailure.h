#pragma once

#include "agent/core/AgentToolError.h"

#include <QString>

namespace halvern::CodeTools {
// Fails the tool call with a message written for the model (an AgentToolError).
[[noreturn]] void fail(const QString &message);
} // namespace halvern::CodeTools
