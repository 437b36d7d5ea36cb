#pragma once

#include "providers/EventStream.h"

#include <simdjson.h>

#include <string_view>

namespace halvern::AIService {

// A line of a streamed body as a stream loop reads it: by the rules of parseSSELine, but the
// event's object is parsed with simdjson, so that reading never limits a fast model.
struct SSEEvent {
    SSELine::Kind kind = SSELine::Kind::skip;
    simdjson::dom::element object; // valid until the reader reads the next line
    std::string_view payload;      // the JSON text; valid during the callback only
};

// Reads lines one after the other, reusing one parser's memory. One reader per stream.
class SSEEventReader {
public:
    // Events nested deeper than the one limit of outside JSON are refused by the parser itself.
    SSEEventReader();
    SSEEvent read(std::string_view line);

private:
    simdjson::dom::parser m_parser;
};

} // namespace halvern::AIService
