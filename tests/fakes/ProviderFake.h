#pragma once

#include "FakeHttpServer.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvern::fakes {

// One tool call a scripted reply makes; its arguments arrive in the given pieces.
struct ScriptedToolCall {
    std::string id;
    std::string name;
    std::vector<std::string> argumentPieces;
};

// A reply in the OpenAI-style chat-completions dialect, as its public API documents it.
struct ChatScript {
    std::string model = "gpt-test";
    std::vector<std::string> reasoning; // "reasoning_content" pieces
    std::vector<std::string> text;      // "content" pieces
    std::vector<ScriptedToolCall> toolCalls;
    std::string finishReason = "stop";
    std::optional<std::pair<int, int>> usage; // prompt and completion tokens, in a last usage-only chunk
    std::optional<std::string> errorAfterContent; // an error chunk instead of the finish
    bool sendDone = true;                         // "data: [DONE]" at the end
    std::string lineEnd = "\n";
};

// A reply in the Anthropic-style messages dialect, as its public API documents it.
struct MessagesScript {
    std::string model = "claude-test";
    std::vector<std::string> thinking; // thinking_delta pieces of a first thinking block
    std::string signature;             // its signature_delta
    std::vector<std::string> text;     // text_delta pieces of a text block
    std::vector<ScriptedToolCall> toolUses;
    std::string stopReason = "end_turn";
    int inputTokens = 0;
    int cacheReadInputTokens = 0;
    int outputTokens = 0;
    std::optional<std::string> errorAfterContent; // an "error" event instead of the end
    bool sendStop = true;                         // "message_stop" at the end
    std::string lineEnd = "\n";
};

// Scripts for a provider on the loopback server: both dialects as streams of server-sent
// events or as whole JSON replies, and the error answers providers give.
class ProviderFake {
public:
    // The text of the last user message of a chat-completions request body, text parts joined.
    static std::string lastUserText(const nlohmann::json &body);

    static std::vector<std::string> chatCompletionEvents(const ChatScript &script);
    static FakeReply chatCompletionsStream(const ChatScript &script);
    static FakeReply chatCompletion(const ChatScript &script);

    static std::vector<std::string> messagesEvents(const MessagesScript &script);
    static FakeReply messagesStream(const MessagesScript &script);
    static FakeReply message(const MessagesScript &script);

    // {"error": {"message", "type", "param", "code"}} with the status.
    static FakeReply openAIError(int status, const std::string &message, const std::string &type = "invalid_request_error");
    // {"type": "error", "error": {"type", "message"}} with the status.
    static FakeReply anthropicError(int status, const std::string &message, const std::string &type = "invalid_request_error");
    static FakeReply htmlError(int status);
    static FakeReply emptyError(int status);
    // A JSON error body of `bytes` bytes (its message padded).
    static FakeReply oversizedError(int status, size_t bytes);

    // The same body sent in pieces of `pieceBytes`, so events straddle the pieces.
    static FakeReply rechunked(const FakeReply &reply, size_t pieceBytes);

    // A stream the server cuts off: the first `whole` events, each in its own chunk, then the
    // connection dropped without the last chunk; with `midChunk`, dropped in the middle of the
    // next event's chunk instead (its first half sent).
    static FakeReply cutStream(const std::vector<std::string> &events, size_t whole, bool midChunk);

    // Serves POST /v1/chat/completions and POST /v1/messages on `server`, answering each as a
    // stream or as one JSON object by the request's "stream" flag.
    void serve(FakeHttpServer &server);
    void setChatScript(ChatScript script);
    void setMessagesScript(MessagesScript script);

private:
    std::mutex m_lock;
    ChatScript m_chat;
    MessagesScript m_messages;
};

} // namespace halvern::fakes
