#include "FuzzSupport.h"

#include "mcp/transport/JsonRpc.h"
#include "mcp/transport/MCPError.h"

using namespace halvern;

namespace {

// What a transport does with one message: answer a server request (the answer is written back
// to the server), or take a response's result.
void handle(const nlohmann::json &message)
{
    if (!message.is_object())
        return;
    if (jsonrpc::isServerMessage(message)) {
        if (const std::optional<nlohmann::json> reply = jsonrpc::replyToServer(message)) {
            try {
                (void)jsonrpc::serialize(*reply);
            } catch (const nlohmann::json::exception &) {
            }
        }
        return;
    }
    if (!jsonrpc::hasId(message))
        return;
    (void)jsonrpc::integralId(message.at("id"));
    (void)jsonrpc::lenientId(message.at("id"));
    try {
        (void)jsonrpc::resultOf(message);
    } catch (const MCPError &) {
    } catch (const nlohmann::json::exception &) {
    }
}

} // namespace

// MCP messages from a server: the lines of a stdio server, and the same bytes as an HTTP event
// stream arriving in pieces. Nothing crashes, and the pieces never change the messages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = halvern::fuzz::bytes(data, size);
    for (const QByteArray &line : bytes.split('\n'))
        if (const std::optional<nlohmann::json> message = jsonrpc::parse(line))
            handle(*message);

    jsonrpc::EventStreamParser whole;
    whole.feed(bytes);
    whole.finish();
    const QList<nlohmann::json> messages = whole.takeMessages();

    jsonrpc::EventStreamParser split;
    halvern::fuzz::Pieces pieces(data, size);
    QList<nlohmann::json> arrived;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = qsizetype(pieces.next());
        split.feed(bytes.mid(at, length));
        arrived += split.takeMessages();
        at += length;
    }
    split.finish();
    arrived += split.takeMessages();
    if (arrived != messages)
        halvern::fuzz::broken("an event stream split into pieces gave other messages");
    for (const nlohmann::json &message : messages)
        handle(message);
    return 0;
}
