/*
 * Decides which tools an agent is offered. makeAgentTools() starts from web fetching and the to-do
 * list and adds groups according to the project folder, code mode, enabled skills, the service key
 * and the sign-in state; plan mode then filters the finished list. The outside facts come through
 * the callbacks of AgentToolSetSources, so a caller can supply its own. With the application's
 * sources, media and character tools come from makers that must be installed first; until then
 * they add nothing.
 */
#include "agent/toolset/AgentToolSet.h"

#include "agent/mcp/MCPToolSupply.h"
#include "agent/media/ServiceModelKey.h"
#include "agent/shell/ShellTool.h"
#include "agent/skillinstall/SkillAdminTools.h"
#include "agent/skills/Skill.h"
#include "agent/skills/SkillTool.h"
#include "agent/subagent/SubagentTool.h"
#include "agent/todo/TodoWriteTool.h"
#include "agent/toolset/CodeToolSet.h"
#include "agent/web/WebFetchTool.h"
#include "model/account/AccountStore.h"

#include <QFileInfo>

namespace halvern {

namespace {
// Calling an empty std::function throws, so a maker that was never set counts as one without
// tools.
QList<AgentToolPtr> askFor(const std::function<QList<AgentToolPtr>()> &maker)
{
    return maker ? maker() : QList<AgentToolPtr>();
}

using ToolMaker = std::function<QList<AgentToolPtr>()>;

// What other areas installed at start-up; the agent area links none of them.
ToolMaker &installedMediaTools()
{
    // A function-local static is created on first use, so installing works even while other
    // statics are still being initialised.
    static ToolMaker maker;
    return maker;
}

ToolMaker &installedCharacterTools()
{
    static ToolMaker maker;
    return maker;
}

std::optional<QString> existingFolder(const std::optional<QString> &folder)
{
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir())
        return std::nullopt;
    return folder;
}
} // namespace

AgentToolSetSources AgentToolSetSources::application()
{
    AgentToolSetSources sources;
    sources.hasEnabledSkills = [] { return !Skill::enabledSkills().isEmpty(); };
    // The qualified name is needed: inside this class the plain name would find the member of the
    // same name.
    sources.serviceModelKey = [](ModelContext *context) { return halvern::serviceModelKey(context); };
    sources.isSignedInToService = [] { return AccountStore::shared().isSignedIn(); };
    sources.mcpAdministrationTools = [] { return MCPToolSupply::shared()->administrationTools(); };
    // The maker is looked up when the callback runs, so one installed after application() returned
    // is still used.
    sources.mediaTools = [] { return askFor(installedMediaTools()); };
    sources.characterTools = [] { return askFor(installedCharacterTools()); };
    return sources;
}

void AgentToolSetSources::installMediaTools(std::function<QList<AgentToolPtr>()> maker)
{
    installedMediaTools() = std::move(maker);
}

void AgentToolSetSources::installCharacterTools(std::function<QList<AgentToolPtr>()> maker)
{
    installedCharacterTools() = std::move(maker);
}

QList<AgentToolPtr> makeAgentTools(AgentPermissionMode mode, ModelContext *context,
                                   const std::optional<QString> &workspace, bool isCodeMode)
{
    return makeAgentTools(mode, context, workspace, isCodeMode, AgentToolSetSources::application());
}

QList<AgentToolPtr> makeAgentTools(AgentPermissionMode mode, ModelContext *context,
                                   const std::optional<QString> &projectFolder, bool isCodeMode,
                                   const AgentToolSetSources &sources)
{
    // A folder deleted since it was chosen offers no file tools that could only fail.
    const std::optional<QString> workspace = existingFolder(projectFolder);
    QList<AgentToolPtr> tools{ std::make_shared<WebFetchTool>(), std::make_shared<TodoWriteTool>() };

    // The project tools depend on the folder alone, not on code mode. In code mode a folder that
    // no longer exists leads to the shell branch, as if none had been chosen.
    if (workspace) {
        tools.append(makeCodeTools(workspace));
        tools.append(std::make_shared<SubagentTool>());
    } else if (isCodeMode) {
        // Without a project the shell still runs, in the home folder.
        tools.append(std::make_shared<ShellTool>());
    }

    if (isCodeMode) {
        tools.append(askFor(sources.mcpAdministrationTools));
        tools.append(std::make_shared<SkillInstallTool>());
        tools.append(std::make_shared<SkillRemoveTool>());
    }

    if (sources.hasEnabledSkills && sources.hasEnabledSkills())
        tools.append(std::make_shared<SkillTool>());

    if (context && sources.serviceModelKey) {
        // The key just decides whether the media tools are offered; it is not handed to them here.
        const std::optional<QString> key = sources.serviceModelKey(context);
        if (key && !key->isEmpty())
            tools.append(askFor(sources.mediaTools));
    }

    if (sources.isSignedInToService && sources.isSignedInToService())
        tools.append(askFor(sources.characterTools));

    // Filtering last covers every group added above.
    if (mode == AgentPermissionMode::plan)
        return planModeTools(tools);
    return tools;
}

QList<AgentToolPtr> planModeTools(const QList<AgentToolPtr> &tools)
{
    QList<AgentToolPtr> kept;
    for (const AgentToolPtr &tool : tools) {
        const AgentToolAccess access = tool->accessClass();
        // The shell is kept by name, whatever its access class. A new tool of another class
        // disappears in plan mode unless it is named here.
        if (access == AgentToolAccess::none || access == AgentToolAccess::network
            || tool->definition().name == QLatin1String("shell"))
            kept.append(tool);
    }
    return kept;
}

} // namespace halvern
