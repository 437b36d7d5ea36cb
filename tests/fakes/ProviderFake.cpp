/*
 * Turns a script into the wire form of a provider's reply, either as a list of server-sent events
 * or as one JSON body. The event builders return each event as its own string, so a test can send
 * them as they are, split them at arbitrary bytes, or cut the stream between or inside them. The
 * static builders touch no shared state. Only the two stored scripts are shared, and one mutex
 * guards them between the setters and the route handlers, which build a fresh reply for each
 * request.
 */
#include "ProviderFake.h"

#include <algorithm>

namespace halvern::fakes {

namespace {

using json = nlohmann::json;

// The payload stays on one line because dump() without an indent writes no line breaks and escapes
// those inside strings. The second line end makes the blank line that closes a server-sent event.
// dump() throws on invalid UTF-8, so a script piece must not split a multi-byte character;
// rechunked() can make such a split on the finished bytes.
std::string dataLine(const json &object, const std::string &lineEnd)
{
    return "data: " + object.dump() + lineEnd + lineEnd;
}

// Callers pass the same word as `name` and as the payload's "type", so a client may dispatch on
// either one.
std::string eventLines(const std::string &name, const json &object, const std::string &lineEnd)
{
    return "event: " + name + lineEnd + "data: " + object.dump() + lineEnd + lineEnd;
}

// The id and creation time are constants, so all chunks of a stream carry the same ones and the
// output is repeatable. finish_reason stays JSON null unless a value is passed, which is how a
// client tells a content chunk from the closing one.
json chatChunk(const ChatScript &script, json delta, json finishReason = nullptr)
{
    return {{"id", "chatcmpl-fake1"},
            {"object", "chat.completion.chunk"},
            {"created", 1700000000},
            {"model", script.model},
            {"system_fingerprint", "fp_fake"},
            {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"logprobs", nullptr},
                                      {"finish_reason", std::move(finishReason)}}})},
            {"usage", nullptr}};
}

// Gives the whole-reply builders the same text that a client would gather from the streamed
// pieces; no pieces give an empty string.
std::string joined(const std::vector<std::string> &pieces)
{
    std::string out;
    for (const auto &p : pieces)
        out += p;
    return out;
}

// Puts each event in a chunk of its own. cutStream() relies on this to end a connection exactly
// between two events.
FakeReply eventStream(const std::vector<std::string> &events)
{
    std::vector<FakeChunk> chunks;
    for (const auto &e : events)
        chunks.push_back({e});
    return FakeReply::stream(std::move(chunks));
}

} // namespace

std::string ProviderFake::lastUserText(const nlohmann::json &body)
{
    // Checked in this order because `contains` must come before the const operator[], which
    // requires the key to exist.
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array())
        return {};
    // Walks backwards so the newest user message wins. User messages without a "content" field are
    // passed over and the search goes on to older ones.
    for (auto it = body["messages"].rbegin(); it != body["messages"].rend(); ++it) {
        if (!it->is_object() || it->value("role", "") != "user" || !it->contains("content"))
            continue;
        const nlohmann::json &content = (*it)["content"];
        if (content.is_string())
            return content.get<std::string>();
        // Parts that are not text, such as images, are skipped. The search ends at this message
        // even if nothing was collected, so a message with only images gives an empty string and
        // not the text of an older message.
        std::string text;
        if (content.is_array())
            for (const nlohmann::json &part : content)
                if (part.is_object() && part.value("type", "") == "text" && part.contains("text") && part["text"].is_string())
                    text += part["text"].get<std::string>();
        return text;
    }
    return {};
}

// Emits the role, reasoning, text, tool calls, finish, usage and end marker in that order. For
// example, one reasoning piece, two text pieces, one tool call with two argument pieces, usage and
// the end marker give 1 + 1 + 2 + 3 + 1 + 1 + 1 = 10 events.
std::vector<std::string> ProviderFake::chatCompletionEvents(const ChatScript &script)
{
    const std::string &le = script.lineEnd;
    std::vector<std::string> events;
    events.push_back(dataLine(chatChunk(script, {{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}), le));
    for (const auto &piece : script.reasoning)
        events.push_back(dataLine(chatChunk(script, {{"reasoning_content", piece}}), le));
    for (const auto &piece : script.text)
        events.push_back(dataLine(chatChunk(script, {{"content", piece}}), le));
    for (size_t i = 0; i < script.toolCalls.size(); ++i) {
        const auto &call = script.toolCalls[i];
        // The first chunk of a call carries its id and name with empty arguments. The later ones
        // carry only the index, so a client has to match argument pieces to their call by that
        // index.
        json first = {{"index", i}, {"id", call.id}, {"type", "function"},
                      {"function", {{"name", call.name}, {"arguments", ""}}}};
        events.push_back(dataLine(chatChunk(script, {{"tool_calls", json::array({first})}}), le));
        for (const auto &piece : call.argumentPieces) {
            json more = {{"index", i}, {"function", {{"arguments", piece}}}};
            events.push_back(dataLine(chatChunk(script, {{"tool_calls", json::array({more})}}), le));
        }
    }
    // The error replaces everything that would follow: the finish chunk, the usage chunk and the
    // end marker are left out even if `usage` or `sendDone` is set.
    if (script.errorAfterContent) {
        events.push_back(dataLine({{"error", {{"message", *script.errorAfterContent}, {"type", "server_error"},
                                              {"param", nullptr}, {"code", nullptr}}}},
                                  le));
        return events;
    }
    events.push_back(dataLine(chatChunk(script, json::object(), script.finishReason), le));
    if (script.usage) {
        // Starts from an ordinary chunk to keep its id and model, then empties "choices", so a
        // client that reads choices[0] unconditionally would fail here. Counts of 12 and 5 give a
        // total of 17.
        json last = chatChunk(script, json::object());
        last["choices"] = json::array();
        last["usage"] = {{"prompt_tokens", script.usage->first},
                         {"completion_tokens", script.usage->second},
                         {"total_tokens", script.usage->first + script.usage->second}};
        events.push_back(dataLine(last, le));
    }
    // The marker is plain text and not JSON, so it bypasses dataLine(), which would put it in
    // quotes.
    if (script.sendDone)
        events.push_back("data: [DONE]" + le + le);
    return events;
}

FakeReply ProviderFake::chatCompletionsStream(const ChatScript &script)
{
    return eventStream(chatCompletionEvents(script));
}

// Builds the reply from the joined pieces, so the same script yields the same content as its
// stream. `errorAfterContent`, `sendDone` and `lineEnd` have no effect here. Without text,
// "content" is an empty string.
FakeReply ProviderFake::chatCompletion(const ChatScript &script)
{
    json message = {{"role", "assistant"}, {"content", joined(script.text)}, {"refusal", nullptr}};
    if (!script.reasoning.empty())
        message["reasoning_content"] = joined(script.reasoning);
    if (!script.toolCalls.empty()) {
        json calls = json::array();
        // The arguments stay a JSON string in this dialect and are not parsed, so a script can
        // also carry malformed arguments. Pieces `{"a":` and `1}` become the string `{"a":1}`.
        for (const auto &call : script.toolCalls)
            calls.push_back({{"id", call.id}, {"type", "function"},
                             {"function", {{"name", call.name}, {"arguments", joined(call.argumentPieces)}}}});
        message["tool_calls"] = calls;
    }
    json body = {{"id", "chatcmpl-fake1"},
                 {"object", "chat.completion"},
                 {"created", 1700000000},
                 {"model", script.model},
                 {"choices", json::array({{{"index", 0}, {"message", message}, {"logprobs", nullptr},
                                           {"finish_reason", script.finishReason}}})}};
    // Without scripted usage the field is absent here, while the stream's chunks carry it as null.
    if (script.usage)
        body["usage"] = {{"prompt_tokens", script.usage->first},
                         {"completion_tokens", script.usage->second},
                         {"total_tokens", script.usage->first + script.usage->second}};
    return FakeReply::json(body);
}

std::vector<std::string> ProviderFake::messagesEvents(const MessagesScript &script)
{
    const std::string &le = script.lineEnd;
    std::vector<std::string> events;
    // The opening event reports the input counts with a placeholder output count of 1; the
    // scripted output count comes later, in message_delta.
    json usage = {{"input_tokens", script.inputTokens}, {"cache_creation_input_tokens", 0},
                  {"cache_read_input_tokens", script.cacheReadInputTokens}, {"output_tokens", 1}};
    events.push_back(eventLines("message_start",
                                {{"type", "message_start"},
                                 {"message", {{"id", "msg_fake1"}, {"type", "message"}, {"role", "assistant"},
                                              {"content", json::array()}, {"model", script.model},
                                              {"stop_reason", nullptr}, {"stop_sequence", nullptr}, {"usage", usage}}}},
                                le));
    int index = 0;
    // Writes one content block: start, one delta for each piece, an optional signature, stop.
    // `index` is captured by reference and advanced at the end, so blocks are numbered in call
    // order: thinking, text and two tool uses get 0, 1, 2 and 3.
    const auto block = [&](const json &start, const std::string &deltaType, const std::string &key,
                           const std::vector<std::string> &pieces, const std::string &signature = {}) {
        events.push_back(eventLines("content_block_start",
                                    {{"type", "content_block_start"}, {"index", index}, {"content_block", start}}, le));
        // One ping goes inside the first block, so a client has to tolerate an event that belongs
        // to no block. A script without blocks sends none.
        if (index == 0)
            events.push_back(eventLines("ping", {{"type", "ping"}}, le));
        for (const auto &piece : pieces)
            events.push_back(eventLines("content_block_delta",
                                        {{"type", "content_block_delta"}, {"index", index},
                                         {"delta", {{"type", deltaType}, {key, piece}}}},
                                        le));
        // The signature follows the block's last piece and precedes its stop. Only the thinking
        // block passes one, so a script with a signature but no thinking sends none.
        if (!signature.empty())
            events.push_back(eventLines("content_block_delta",
                                        {{"type", "content_block_delta"}, {"index", index},
                                         {"delta", {{"type", "signature_delta"}, {"signature", signature}}}},
                                        le));
        events.push_back(eventLines("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}, le));
        ++index;
    };
    if (!script.thinking.empty())
        block({{"type", "thinking"}, {"thinking", ""}}, "thinking_delta", "thinking", script.thinking, script.signature);
    if (!script.text.empty())
        block({{"type", "text"}, {"text", ""}}, "text_delta", "text", script.text);
    // The start event holds an empty input object; the real input arrives as fragments of JSON
    // text that a client can parse only after the block stops.
    for (const auto &use : script.toolUses)
        block({{"type", "tool_use"}, {"id", use.id}, {"name", use.name}, {"input", json::object()}},
              "input_json_delta", "partial_json", use.argumentPieces);
    // All blocks are already closed at this point. Returning here leaves out message_delta and
    // message_stop, whatever `sendStop` says.
    if (script.errorAfterContent) {
        events.push_back(eventLines(
            "error", {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", *script.errorAfterContent}}}},
            le));
        return events;
    }
    events.push_back(eventLines("message_delta",
                                {{"type", "message_delta"},
                                 {"delta", {{"stop_reason", script.stopReason}, {"stop_sequence", nullptr}}},
                                 {"usage", {{"output_tokens", script.outputTokens}}}},
                                le));
    if (script.sendStop)
        events.push_back(eventLines("message_stop", {{"type", "message_stop"}}, le));
    return events;
}

FakeReply ProviderFake::messagesStream(const MessagesScript &script)
{
    return eventStream(messagesEvents(script));
}

// Builds the blocks in the same order as messagesEvents(), leaving out empty thinking and text.
// The fields that only shape a stream, `errorAfterContent`, `sendStop` and `lineEnd`, are not
// read.
FakeReply ProviderFake::message(const MessagesScript &script)
{
    json content = json::array();
    if (!script.thinking.empty())
        content.push_back({{"type", "thinking"}, {"thinking", joined(script.thinking)}, {"signature", script.signature}});
    if (!script.text.empty())
        content.push_back({{"type", "text"}, {"text", joined(script.text)}});
    // Here the input is a JSON value and not a string, so the pieces must join into one valid JSON
    // text. parse() throws otherwise, also for a tool use with no pieces; use `{}` for an empty
    // input.
    for (const auto &use : script.toolUses)
        content.push_back({{"type", "tool_use"}, {"id", use.id}, {"name", use.name},
                           {"input", json::parse(joined(use.argumentPieces))}});
    return FakeReply::json({{"id", "msg_fake1"},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", script.model},
                            {"content", content},
                            {"stop_reason", script.stopReason},
                            {"stop_sequence", nullptr},
                            {"usage", {{"input_tokens", script.inputTokens},
                                       {"cache_creation_input_tokens", 0},
                                       {"cache_read_input_tokens", script.cacheReadInputTokens},
                                       {"output_tokens", script.outputTokens}}}});
}

FakeReply ProviderFake::openAIError(int status, const std::string &message, const std::string &type)
{
    return FakeReply::json({{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}},
                           status);
}

FakeReply ProviderFake::anthropicError(int status, const std::string &message, const std::string &type)
{
    return FakeReply::json({{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}, status);
}

// The body is not JSON, which exercises a client's fallback when it cannot parse an error. The
// page text is fixed; only the reply's status follows the argument.
FakeReply ProviderFake::htmlError(int status)
{
    return FakeReply::text("<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>",
                           status, "text/html");
}

FakeReply ProviderFake::emptyError(int status)
{
    return FakeReply::text("", status);
}

FakeReply ProviderFake::oversizedError(int status, size_t bytes)
{
    const std::string head = R"({"error":{"message":")";
    const std::string tail = R"("}})";
    // The size is compared before subtracting because size_t would wrap around. The frame takes 21
    // + 3 = 24 bytes, so 1000 requested bytes give 976 of padding, while a request below 24 still
    // gives the 24-byte frame.
    std::string body = head + std::string(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0, 'x') + tail;
    return FakeReply::text(body, status, "application/json");
}

// Only the chunks are replaced; the rest of the reply is copied. `pieceBytes` must be at least 1,
// since the loop advances by it. A 10-byte body in pieces of 4 is sent as 4, 4 and 2 bytes.
FakeReply ProviderFake::rechunked(const FakeReply &reply, size_t pieceBytes)
{
    const std::string body = reply.body();
    std::vector<FakeChunk> chunks;
    for (size_t at = 0; at < body.size(); at += pieceBytes)
        chunks.push_back({body.substr(at, pieceBytes)});
    FakeReply out = reply;
    out.chunks = std::move(chunks);
    return out;
}

FakeReply ProviderFake::cutStream(const std::vector<std::string> &events, size_t whole, bool midChunk)
{
    // Clamped so that a `whole` beyond the list sends all events. In that case no next event is
    // left to halve, and the stream closes between chunks even with `midChunk` set.
    const size_t sent = std::min(whole, events.size());
    FakeReply reply = eventStream(std::vector<std::string>(events.begin(), events.begin() + std::ptrdiff_t(sent)));
    if (midChunk && sent < events.size())
        return reply.thenCloseMidChunk(events[sent].substr(0, events[sent].size() / 2));
    return reply.thenClose();
}

// Takes effect from the next request: a handler holds the same lock while it builds its reply, so
// a reply never mixes two scripts.
void ProviderFake::setChatScript(ChatScript script)
{
    std::lock_guard guard(m_lock);
    m_chat = std::move(script);
}

void ProviderFake::setMessagesScript(MessagesScript script)
{
    std::lock_guard guard(m_lock);
    m_messages = std::move(script);
}

// The handlers keep `this`, so this object must outlive the server's use of them. They read
// nothing from the request but its "stream" flag; the model and messages sent do not change the
// answer.
void ProviderFake::serve(FakeHttpServer &server)
{
    const auto streams = [](const FakeRequest &request) {
        // With exceptions turned off, a malformed body parses to a discarded value. That is not an
        // object, so the request gets the whole JSON reply.
        const json body = json::parse(request.body, nullptr, false);
        return body.is_object() && body.value("stream", false);
    };
    server.on("POST", "/v1/chat/completions", [this, streams](const FakeRequest &request) {
        std::lock_guard guard(m_lock);
        return streams(request) ? chatCompletionsStream(m_chat) : chatCompletion(m_chat);
    });
    server.on("POST", "/v1/messages", [this, streams](const FakeRequest &request) {
        std::lock_guard guard(m_lock);
        return streams(request) ? messagesStream(m_messages) : message(m_messages);
    });
}

} // namespace halvern::fakes
