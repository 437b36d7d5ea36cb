#include "providers/SSEEventReader.h"

namespace halvern::AIService {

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
