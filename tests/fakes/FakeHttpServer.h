#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvern::fakes {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct FakeRequest {
    std::string method;
    std::string target; // the raw request target, exactly as received
    std::string path;   // decoded, without the query
    std::string query; // raw, without the "?"
    FakeHeaders headers;
    std::string body;

    // The first field of that name (case-insensitive).
    std::optional<std::string> header(const std::string &name) const;
    // The first decoded query parameter of that name.
    std::optional<std::string> param(const std::string &name) const;
    nlohmann::json json() const; // throws when the body is not JSON

    FakeHeaders params;
};

// A piece of a reply body. Before it is sent, the server waits `delay`, then for `gate` to be
// opened (FakeHttpServer::openGate) when one is named. Empty data sends nothing.
struct FakeChunk {
    std::string data;
    std::chrono::milliseconds delay{0};
    std::string gate;
    // Runs on the server's thread after the waits, right before the data goes out (a stateful
    // fake changes its world at the moment a streamed event is sent).
    std::function<void()> action;
};

// A scripted reply: status, fields and a body sent in chunks, then an ending.
struct FakeReply {
    enum class Ending {
        complete, // the body ends properly
        close,    // the connection is dropped: no final chunk, or fewer bytes than declared
        stall,    // nothing more is sent until the client goes away or the server stops
        drop,     // the connection is cut before anything of the reply is sent
        // Chunked only, plain HTTP only: the size line of one more transfer chunk announces more
        // bytes than follow (cutChunk), then the connection is dropped in the middle of it.
        closeMidChunk,
    };
    enum class Framing {
        contentLength, // Content-Length: the declared length, or the bytes of all chunks
        chunked,       // Transfer-Encoding: chunked
    };

    int status = 200;
    FakeHeaders headers;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<FakeChunk> chunks;
    Framing framing = Framing::contentLength;
    std::optional<size_t> declaredLength; // Content-Length to announce instead of the real size
    Ending ending = Ending::complete;
    std::chrono::milliseconds headDelay{0}; // wait before the head is sent
    std::string headGate;                   // then wait for this gate, when named, before the head
    std::string cutChunk;                   // closeMidChunk: the bytes sent of the cut chunk

    static FakeReply text(std::string body, int status = 200, std::string contentType = "text/plain; charset=utf-8");
    static FakeReply json(const nlohmann::json &body, int status = 200);
    // A chunked body, one transfer chunk per FakeChunk.
    static FakeReply stream(std::vector<FakeChunk> chunks, std::string contentType = "text/event-stream");
    static FakeReply redirect(const std::string &location, int status = 302);

    FakeReply &withStatus(int value);
    FakeReply &withHeader(std::string name, std::string value);
    FakeReply &withHeadDelay(std::chrono::milliseconds delay);
    FakeReply &withDeclaredLength(size_t length);
    FakeReply &thenClose();
    FakeReply &thenStall();
    // Holds the whole reply, head included, until the gate is opened.
    FakeReply &heldBy(std::string gate);
    // Cuts the connection instead of answering.
    FakeReply &dropped();
    // After the chunks, starts one more transfer chunk, sends `partial` of it and drops the
    // connection: a socket closed in the middle of a chunk.
    FakeReply &thenCloseMidChunk(std::string partial);

    std::string body() const; // all chunks joined
};

using FakeHandler = std::function<FakeReply(const FakeRequest &)>;

// PEM files of the certificate (with its chain) and private key an HTTPS fake presents.
struct FakeTlsIdentity {
    std::string certificateFile;
    std::string privateKeyFile;
};

// A scriptable HTTP/1.1 server on 127.0.0.1 at an ephemeral port, serving from its own threads
// from construction to destruction. Routes are method + exact path; each route answers first
// with its queued replies, in order, then with its standing reply or handler. Requests no route
// takes get the fallback (404 by default). Every request is logged before it is answered.
// Connections are closed after each reply, so shutdown never waits for idle keep-alives.
// Waits that block (waitFor…) must not be used while the client needs the caller's thread;
// from a Qt event-loop thread poll the counters with QTRY_… instead.
class FakeHttpServer {
public:
    FakeHttpServer();
    // Serves HTTPS with this identity; clients must trust its issuer (see TestCertificates.h).
    explicit FakeHttpServer(const FakeTlsIdentity &tls);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", or "https://…" for a TLS fake
    QUrl url(const QString &pathAndQuery) const;

    void on(const std::string &method, const std::string &path, FakeReply reply);
    void on(const std::string &method, const std::string &path, FakeHandler handler);
    void enqueue(const std::string &method, const std::string &path, FakeReply reply);
    void setFallback(FakeHandler handler);
    // Removes every route and queued reply (the request log stays).
    void clearRoutes();

    // Lets chunks waiting for `gate` go, now and later.
    void openGate(const std::string &gate);

    std::vector<FakeRequest> requests() const;
    size_t requestCount() const;
    std::optional<FakeRequest> lastRequest() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

    // Replies whose client went away before the reply ended (seen while sending or waiting).
    int disconnects() const;
    bool waitForDisconnects(int count, std::chrono::milliseconds timeout) const;
    // Body chunks handed to a connection so far, over all replies.
    int chunksSent() const;

    // Stops serving; waiting replies end at once. The destructor calls it.
    void stop();

private:
    struct Route;
    class Impl;
    void start();

    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    bool m_tls = false;
};

} // namespace halvern::fakes
