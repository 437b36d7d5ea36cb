#include "providers/SSEEventReader.h"

#include "platform/json/OutsideJson.h"

namespace halvern::AIService {

namespace {
// The parser grows its buffers to the longest event as it goes; this is only where it starts.
constexpr size_t initialCapacity = 64 * 1024;
} // namespace

SSEEventReader::SSEEventReader()
{
    // simdjson counts the levels it enters as we do. A failed allocation leaves its defaults
    // (a deeper limit, still far from the stack's), and the first parse allocates again.
    [[maybe_unused]] const simdjson::error_code allocated = m_parser.allocate(initialCapacity, OutsideJson::maxDepth);
}

SSEEvent SSEEventReader::read(std::string_view line)
{
    SSEEvent event;
    const auto payload = sseDataPayload(line);
    if (!payload)
        return event;
    if (*payload == "[DONE]") {
        event.kind = SSELine::Kind::done;
        return event;
    }
    simdjson::dom::element value;
    if (m_parser.parse(payload->data(), payload->size(), true).get(value) || !value.is_object())
        return event;
    event.kind = SSELine::Kind::event;
    event.object = value;
    event.payload = *payload;
    return event;
}

} // namespace halvern::AIService
