/*
 * Creates the media tools, with one class serving both images and videos, and registers the
 * creating function itself rather than a finished list.
 */
#include "media/tools/MediaToolInstall.h"

#include "agent/toolset/AgentToolSet.h"
#include "media/tools/GenerateMediaTool.h"
#include "media/tools/ListMediaModelsTool.h"

namespace halvern {

QList<AgentToolPtr> makeMediaTools()
{
    return { std::make_shared<ListMediaModelsTool>(), std::make_shared<GenerateMediaTool>(MediaKind::image),
             std::make_shared<GenerateMediaTool>(MediaKind::video) };
}

void installMediaTools()
{
    AgentToolSetSources::installMediaTools(makeMediaTools);
}

} // namespace halvern
