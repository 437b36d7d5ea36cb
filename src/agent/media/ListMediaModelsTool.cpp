/*
 * Describes a tool to the model through a name, a help text and a JSON schema with one optional
 * `kind`; running it ends in an AgentToolError.
 */
#include "agent/media/ListMediaModelsTool.h"

namespace halvern {

AgentToolDefinition ListMediaModelsTool::definition() const
{
    return { QStringLiteral("list_media_models"),
             QStringLiteral("List the image and video generation models available to the user on DazirodAv, with "
                            "each model's parameters (name, allowed values, default) and which one is the default. "
                            "Call this before generate_image / generate_video when the user asks for a specific "
                            "model, size, aspect ratio, duration or resolution."),
             QStringLiteral(R"json({"type":"object","properties":{"kind":{"type":"string","enum":["image","video"],"description":"Only list this kind; omit for both"}}})json") };
}

QCoro::Task<QString> ListMediaModelsTool::run(AgentToolArguments, AgentToolContext, CancelToken)
{
    throw AgentToolError(QStringLiteral("Media generation is not available in this version of the app."));
    // Not reached, but a co_return makes this function a coroutine, so the error travels in the
    // task to whoever awaits it.
    co_return QString();
}

} // namespace halvern
