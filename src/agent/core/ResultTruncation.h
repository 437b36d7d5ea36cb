#pragma once

#include "model/values/MessagePart.h"

namespace halvern {

// A tool output over 30,000 user-perceived characters keeps its first and last 15,000 with a
// marker naming how many were left out; call id and outcome stay. Shorter outputs are unchanged.
ToolResultPart truncatedToolResult(ToolResultPart result);

inline constexpr int toolOutputLimit = 30000;

} // namespace halvern
