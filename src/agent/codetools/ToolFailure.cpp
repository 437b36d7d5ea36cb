#include "agent/codetools/ToolFailure.h"

namespace halvern::CodeTools {

void fail(const QString &message)
{
    throw CodeToolFailure(message);
}

} // namespace halvern::CodeTools
