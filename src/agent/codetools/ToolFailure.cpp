/*
 * Turns a message into a thrown AgentToolError, so control never returns.
 */
#include "agent/codetools/ToolFailure.h"

namespace halvern::CodeTools {

void fail(const QString &message)
{
    throw AgentToolError(message);
}

} // namespace halvern::CodeTools
