#include "FuzzSupport.h"

#include "platform/json/OutsideJson.h"
#include "providers/APIError.h"
#include "providers/AnthropicStreamAccumulator.h"
#include "providers/EventStream.h"
#include "providers/OpenAIStreamAccumulator.h"
#include "providers/SSEEventReader.h"

using namespace halvern;
using namespace halvern::AIService;

namespace {

struct Accumulators {
    OpenAIStreamAccumulator openAI{QStringLiteral("fuzz0000")};
    AnthropicStreamAccumulator anthropic{QStringLiteral("fuzz0000")};
    // An error event ends a dialect's stream, as it ends the stream loop: nothing more is read.
    std::optional<APIError::Case> openAIError;
    std::optional<APIError::Case> anthropicError;
    bool anthropicFinished = false; // after "message_stop" the loop reads no more

    template<typename Event>
    void ingest(const Event &event)
    {
        if (!openAIError) {
            try {
                openAI.ingestOpenAIChunk(event);
            } catch (const APIError &error) {
                openAIError = error.which();
            }
        }
        if (!anthropicError && !anthropicFinished) {
            try {
                anthropicFinished = anthropic.ingestAnthropicEvent(event);
            } catch (const APIError &error) {
                anthropicError = error.which();
            }
        }
    }

    bool operator==(const Accumulators &other) const
    {
        return openAI.parts() == other.openAI.parts() && openAI.usage == other.openAI.usage
            && openAI.finishReason == other.openAI.finishReason && anthropic.parts() == other.anthropic.parts()
            && anthropic.inputTokens == other.anthropic.inputTokens
            && anthropic.outputTokens == other.anthropic.outputTokens && anthropic.stopReason == other.anthropic.stopReason
            && openAIError == other.openAIError && anthropicError == other.anthropicError
            && anthropicFinished == other.anthropicFinished;
    }
};

// The stream loop's road: lines split as the bytes arrive, events parsed with simdjson.
Accumulators streamed(const QByteArray &body, halvern::fuzz::Pieces *pieces)
{
    Accumulators acc;
    SSEEventReader reader;
    SSELineSplitter splitter;
    const auto onLine = [&](std::string_view line) {
        const SSEEvent event = reader.read(line);
        if (event.kind != SSELine::Kind::event)
            return;
        acc.ingest(event.object);
    };
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype length = pieces ? qsizetype(pieces->next()) : body.size();
        splitter.feed(QByteArrayView(body.constData() + at, std::min(length, body.size() - at)), onLine);
        at += length;
    }
    splitter.finish(onLine);
    return acc;
}

} // namespace

// Provider replies: as an event stream, whole or in pieces, through both accumulators; as a
// whole JSON reply through both. Whatever the bytes, nothing crashes, and the pieces a stream
// arrives in never change what it gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = halvern::fuzz::bytes(data, size);

    halvern::fuzz::Pieces pieces(data, size);
    const Accumulators whole = streamed(body, nullptr);
    if (!(streamed(body, &pieces) == whole))
        halvern::fuzz::broken("a stream split into pieces gave another reply than the same stream whole");

    Accumulators parsedWhole;
    for (const nlohmann::json &event : parseSSEBody(body))
        parsedWhole.ingest(event);

    if (const std::optional<nlohmann::json> reply = OutsideJson::parse(body); reply && reply->is_object()) {
        Accumulators message;
        try {
            message.openAI.ingestOpenAIMessage(*reply);
        } catch (const APIError &) {
        }
        try {
            message.anthropic.ingestAnthropicMessage(*reply);
        } catch (const APIError &) {
        }
        for (const QList<MessagePart> &parts : {message.openAI.parts(), message.anthropic.parts()})
            for (const MessagePart &part : parts)
                if (const ToolCallPart *call = part.toolCall())
                    (void)ToolCallPart::decodeArguments(call->input);
    }
    return 0;
}
