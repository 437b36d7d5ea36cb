#pragma once

#include "agent/core/AgentTool.h"
#include "model/values/AgentPermission.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace halvern {

class ModelContext;

// What the tool set reads besides its arguments. Each is asked at the moment of the call, so a
// skill switched on, a key stored or a sign-in counts from the next reply on.
struct AgentToolSetSources {
    // Whether the skill library has at least one enabled skill.
    std::function<bool()> hasEnabledSkills;
    // The key of the service's built-in provider in the context, if any.
    std::function<std::optional<QString>(ModelContext *)> serviceModelKey;
    // Signed in to the service with a session that has not expired.
    std::function<bool()> isSignedInToService;
    // "mcp_add" then "mcp_remove".
    std::function<QList<AgentToolPtr>()> mcpAdministrationTools;
    // "list_media_models", "generate_image", "generate_video"; none while they cannot run.
    std::function<QList<AgentToolPtr>()> mediaTools;
    // The three character tools; none while they cannot run.
    std::function<QList<AgentToolPtr>()> characterTools;

    // The application's own: the skill library, the keychain, the shared account store, the
    // installed MCP supply and the installed media and character tools.
    static AgentToolSetSources application();
    // Where media generation hands its three tools to application() at start-up (the agent area
    // does not reach media generation itself); none installed offers none.
    static void installMediaTools(std::function<QList<AgentToolPtr>()> maker);
    // Where the roleplay library hands its three tools to application() at start-up; none
    // installed offers none, as a tool that can only fail would mislead the model.
    static void installCharacterTools(std::function<QList<AgentToolPtr>()> maker);
};

// The ordered tools a reply offers the model (the runner adds the MCP servers' tools itself).
// `workspace` is the conversation's project folder in code chat mode; a folder that no longer
// exists counts as none. `context` serves only to find the service key. Main thread; built
// fresh on every call.
QList<AgentToolPtr> makeAgentTools(AgentPermissionMode mode, ModelContext *context,
                                   const std::optional<QString> &workspace, bool isCodeMode);
QList<AgentToolPtr> makeAgentTools(AgentPermissionMode mode, ModelContext *context,
                                   const std::optional<QString> &workspace, bool isCodeMode,
                                   const AgentToolSetSources &sources);

// What plan mode keeps, in order: tools that only read or reach the network, and "shell",
// whose commands the gate then limits to read-only ones.
QList<AgentToolPtr> planModeTools(const QList<AgentToolPtr> &tools);

} // namespace halvern
