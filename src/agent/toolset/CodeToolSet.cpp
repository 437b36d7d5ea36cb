/*
 * Puts together the code tools by appending the shell tool to the file tools for the workspace.
 */
#include "agent/toolset/CodeToolSet.h"

#include "agent/codetools/FileTools.h"
#include "agent/shell/ShellTool.h"

namespace halvern {

QList<AgentToolPtr> makeCodeTools(const std::optional<QString> &workspace)
{
    QList<AgentToolPtr> tools = makeFileTools(workspace);
    tools.append(std::make_shared<ShellTool>());
    return tools;
}

} // namespace halvern
