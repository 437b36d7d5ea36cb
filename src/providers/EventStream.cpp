/*
 * Reads server-sent event text into JSON objects, line by line. A line is trimmed and loses its
 * prefix, then it is the end mark, a JSON object or a skip. A whole body is cut by the splitter
 * and each line goes through the same reader.
 */
#include "providers/EventStream.h"

#include "platform/json/OutsideJson.h"

namespace halvern::AIService {

namespace {

std::string_view trimmed(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<std::string_view> sseDataPayload(std::string_view line)
{
    // Trimming only narrows the view, so the result points into the caller's text and must not
    // outlive it.
    line = trimmed(line);
    constexpr std::string_view prefix = "data:";
    if (line.substr(0, prefix.size()) != prefix) // exact case: "DATA:" is not a data line
        return std::nullopt;
    const std::string_view rest = trimmed(line.substr(prefix.size()));
    if (rest.empty())
        return std::nullopt;
    return rest;
}

SSELine parseSSELine(std::string_view line)
{
    const auto payload = sseDataPayload(line);
    if (!payload)
        return SSELine::skip();
    const std::string_view rest = *payload;
    if (rest == "[DONE]")
        return SSELine::done();
    std::optional<nlohmann::json> value = OutsideJson::parse(rest);
    if (!value || !value->is_object())
        return SSELine::skip();
    return SSELine::event(std::move(*value));
}

QList<nlohmann::json> parseSSEBody(QByteArrayView body)
{
    QList<nlohmann::json> events;
    // The callback cannot stop the splitter, so this flag makes it ignore the lines after the end
    // mark.
    bool done = false;
    SSELineSplitter splitter;
    const auto onLine = [&](std::string_view line) {
        if (done || line.empty())
            return;
        SSELine parsed = parseSSELine(line);
        if (parsed.kind == SSELine::Kind::done)
            done = true;
        else if (parsed.kind == SSELine::Kind::event)
            events.append(std::move(parsed.object));
    };
    splitter.feed(body, onLine);
    // Without this call a last event with no line end would stay pending and be lost.
    splitter.finish(onLine);
    return events;
}

} // namespace halvern::AIService
