/*
 * Serves scripted HTTP or HTTPS replies to tests from a loopback port, on top of cpp-httplib. Each
 * request is copied into a log, matched to a reply by method and path, and the reply is then
 * played out with its delays, gates and ending. The server's threads and the test share one Impl:
 * its mutex guards the routes, log, gates and disconnect count, and its condition variable wakes
 * whoever waits for a change. Replies that wait look up their own socket through /proc, so the
 * code needs Linux. Stopping sets a flag, cuts the connections and then joins the thread.
 */
#include "FakeHttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <deque>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace halvern::fakes {

namespace {

// The size test comes first because std::equal is given no end for `b` and would read past a
// shorter one.
bool sameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Gives the port in host byte order, or -1 for other families such as Unix sockets, which matches
// no bound port.
int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// Connected sockets of this process whose local port is `localPort` (and whose peer port is
// `remotePort` when that is not -1). cpp-httplib hands no socket to handlers, but a reply that
// waits needs its own to notice a client that went away, and a stopping server needs all of
// them to end connections that wait for a first request.
std::vector<int> findConnections(int localPort, int remotePort = -1)
{
    std::vector<int> found;
    std::error_code ec;
    // With `ec` given, a directory that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_storage local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        // Fails for files, and getpeername also for the listening socket, so only connected
        // sockets pass. With the server on 40000 and a client of the same process on 51000, the
        // server's end is 40000 to 51000 and matches; the client's end has 51000 as its local port
        // and does not.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteSize) != 0)
            continue;
        if (portOf(local) == localPort && (remotePort == -1 || portOf(remote) == remotePort))
            found.push_back(fd);
    }
    return found;
}

int findConnection(int localPort, int remotePort)
{
    const std::vector<int> found = findConnections(localPort, remotePort);
    return found.empty() ? -1 : found.front();
}

bool clientGone(int fd)
{
    // Without a socket the client counts as present, so a wait then ends only by time, gate or
    // stop.
    if (fd < 0)
        return false;
    // The zero timeout makes this a probe that never blocks. POLLRDHUP also fires when the peer
    // has only closed its sending side, so a half-closed client counts as gone.
    pollfd p{fd, short(POLLIN | POLLRDHUP), 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    // Peeking leaves pending bytes in place for cpp-httplib. Only a result of 0, the orderly end
    // of the stream, means the client left; data or an error such as EAGAIN does not.
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

std::optional<std::string> FakeRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> FakeRequest::param(const std::string &name) const
{
    // Parameter names compare exactly, unlike header names.
    for (const auto &[key, value] : params) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

nlohmann::json FakeRequest::json() const
{
    return nlohmann::json::parse(body);
}

FakeReply FakeReply::text(std::string body, int status, std::string contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    // Even an empty body becomes one chunk; redirect() relies on this to build a reply with
    // headers and no data.
    reply.chunks.push_back({std::move(body)});
    return reply;
}

FakeReply FakeReply::json(const nlohmann::json &body, int status)
{
    return text(body.dump(), status, "application/json");
}

FakeReply FakeReply::stream(std::vector<FakeChunk> chunks, std::string contentType)
{
    FakeReply reply;
    reply.contentType = std::move(contentType);
    reply.chunks = std::move(chunks);
    reply.framing = Framing::chunked;
    return reply;
}

FakeReply FakeReply::redirect(const std::string &location, int status)
{
    return text({}, status).withHeader("Location", location);
}

FakeReply &FakeReply::withStatus(int value)
{
    status = value;
    return *this;
}

FakeReply &FakeReply::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeReply &FakeReply::withHeadDelay(std::chrono::milliseconds delay)
{
    headDelay = delay;
    return *this;
}

FakeReply &FakeReply::withDeclaredLength(size_t length)
{
    // Switches the framing too, so calling it on a stream() reply turns that into a Content-Length
    // reply.
    framing = Framing::contentLength;
    declaredLength = length;
    return *this;
}

// The methods that pick an ending all write the same field, so the last one called wins.
FakeReply &FakeReply::thenClose()
{
    ending = Ending::close;
    return *this;
}

FakeReply &FakeReply::thenStall()
{
    ending = Ending::stall;
    return *this;
}

FakeReply &FakeReply::heldBy(std::string gate)
{
    headGate = std::move(gate);
    return *this;
}

FakeReply &FakeReply::dropped()
{
    ending = Ending::drop;
    return *this;
}

FakeReply &FakeReply::thenCloseMidChunk(std::string partial)
{
    // The partial chunk is sent only with chunked framing; with a content length this ending acts
    // like thenClose().
    ending = Ending::closeMidChunk;
    cutChunk = std::move(partial);
    return *this;
}

std::string FakeReply::body() const
{
    std::string all;
    for (const auto &chunk : chunks)
        all += chunk.data;
    return all;
}

// Scripted answers for one method and path. The queue is used up first; after that at most one of
// `standing` and `handler` is set, because each on() overload clears the other.
struct FakeHttpServer::Route {
    std::deque<FakeReply> queue;
    std::optional<FakeReply> standing;
    FakeHandler handler;
};

class FakeHttpServer::Impl {
public:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    // Not recursive: noteDisconnect() and record() lock it themselves, so they must be called
    // without it held.
    mutable std::mutex mutex;
    // Shared by all waiters: logged requests, disconnects, opened gates and stopping all notify
    // it, and each waiter checks its own condition again.
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, Route> routes;
    FakeHandler fallback;
    std::vector<FakeRequest> log;
    // Names are only added, so a gate opened before a chunk reaches it lets that chunk straight
    // through.
    std::set<std::string> openGates;
    bool stopping = false;
    bool tls = false;
    int disconnects = 0;
    // Changed without the mutex and without a notify, so tests can poll it but not wait for it on
    // `changed`.
    std::atomic<int> chunksSent{0};

    enum class Wait { done, stopped, clientGone };

    // Waits `delay`, then for `gate` when named; ends early when the server stops or the
    // client goes away.
    Wait wait(std::chrono::milliseconds delay, const std::string &gate, int fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + delay;
        std::unique_lock lock(mutex);
        for (;;) {
            // Tested before the delay and gate, so once the server is stopping even a chunk with
            // no wait is not sent.
            if (stopping)
                return Wait::stopped;
            const auto now = std::chrono::steady_clock::now();
            const bool delayOver = now >= deadline;
            if (delayOver && (gate.empty() || openGates.count(gate)))
                return Wait::done;
            // The lock is released because the probe is a system call and noteDisconnect() takes
            // the same mutex, which would deadlock here.
            lock.unlock();
            if (clientGone(fd)) {
                noteDisconnect();
                return Wait::clientGone;
            }
            lock.lock();
            // A closing client notifies nobody, so the socket is probed about every 5 ms. Near the
            // deadline the slice shrinks: 2.7 ms left is truncated to 2, plus 1 gives 3 ms.
            // Without the added millisecond, a rest below 1 ms would become a zero wait and spin.
            // The short slice also bounds the delay if a notify arrives while the lock is
            // released.
            auto slice = std::chrono::milliseconds(5);
            if (!delayOver)
                slice = std::min(slice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
            changed.wait_for(lock, slice);
        }
    }

    // The start of a transfer chunk that never ends, written straight to the socket: the
    // server library only writes whole chunks. Its earlier writes went straight out too, so the
    // bytes follow them in order.
    void sendCutChunk(const FakeReply &reply, int fd)
    {
        // Over TLS, plain bytes on the socket would not form a valid record, so nothing is sent
        // and the connection is simply dropped.
        if (fd < 0 || tls)
            return;
        char sizeLine[32];
        // Announces 64 bytes more than follow, in hex: for "abc" the size is 3 + 64 = 67, so the
        // line is "43" and the client still expects 64 bytes at the cut.
        const int n = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", reply.cutChunk.size() + 64);
        const std::string bytes = std::string(sizeLine, size_t(n)) + reply.cutChunk;
        ++chunksSent;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the test process.
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
            noteDisconnect();
    }

    void noteDisconnect()
    {
        {
            std::lock_guard lock(mutex);
            ++disconnects;
        }
        changed.notify_all();
    }

    FakeRequest record(const httplib::Request &req)
    {
        FakeRequest request;
        request.method = req.method;
        request.target = req.target;
        request.path = req.path;
        // Splits at the first "?", so "/a?b=1?c" gives the query "b=1?c".
        const auto question = req.target.find('?');
        if (question != std::string::npos)
            request.query = req.target.substr(question + 1);
        for (const auto &[name, value] : req.headers) {
            // cpp-httplib adds the socket addresses as pseudo fields.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(name, value);
        }
        for (const auto &[name, value] : req.params)
            request.params.emplace_back(name, value);
        request.body = req.body;
        {
            // Logged before a reply is chosen, so a test woken by waitForRequests() may run while
            // the reply is still to come.
            std::lock_guard lock(mutex);
            log.push_back(request);
        }
        changed.notify_all();
        return request;
    }

    FakeReply choose(const FakeRequest &request)
    {
        // Copied out and called after the lock is released, so a handler may itself call on(),
        // enqueue() or openGate() without a deadlock.
        FakeHandler handler;
        {
            std::lock_guard lock(mutex);
            // HEAD uses the GET route and so also uses up one of its queued replies. A handler
            // still sees "HEAD" as the method.
            auto it = routes.find({request.method == "HEAD" ? "GET" : request.method, request.path});
            if (it != routes.end()) {
                Route &route = it->second;
                if (!route.queue.empty()) {
                    FakeReply reply = std::move(route.queue.front());
                    route.queue.pop_front();
                    return reply;
                }
                if (route.handler)
                    handler = route.handler;
                else if (route.standing)
                    return *route.standing;
            }
            // Also reached by a route whose queue has run out and that has neither a handler nor a
            // standing reply.
            if (!handler)
                handler = fallback;
        }
        if (!handler)
            return FakeReply::text("no route for " + request.method + " " + request.path, 404);
        try {
            return handler(request);
        } catch (const std::exception &e) {
            return FakeReply::text(std::string("fake handler failed: ") + e.what(), 500);
        }
    }

    void serve(const httplib::Request &req, httplib::Response &res)
    {
        // Must come before the erase below, so that the log keeps the client's own
        // Accept-Encoding.
        const FakeRequest request = record(req);
        // The fake sends its bytes exactly as scripted: no compression of its own, which would
        // also hold streamed chunks back.
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");

        // Shared because cpp-httplib calls the content providers after serve() has returned.
        auto reply = std::make_shared<FakeReply>(choose(request));
        // True when the reply cannot be handed over as one finished body. A plain text("ok") gives
        // false; any delay, gate, action, special ending, chunked framing or declared length gives
        // true and needs the socket.
        const bool waits = reply->headDelay.count() > 0 || !reply->headGate.empty()
            || reply->ending != FakeReply::Ending::complete
            || reply->framing == FakeReply::Framing::chunked || reply->declaredLength
            || std::any_of(reply->chunks.begin(), reply->chunks.end(),
                           [](const FakeChunk &c) { return c.delay.count() > 0 || !c.gate.empty() || c.action; });
        const int fd = waits ? findConnection(req.local_port, req.remote_port) : -1;

        if ((reply->headDelay.count() > 0 || !reply->headGate.empty())
            && wait(reply->headDelay, reply->headGate, fd) != Wait::done) {
            // The server stops or the client left: cut the reply short.
            res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        if (reply->ending == FakeReply::Ending::drop) {
            // Nothing of the reply may reach the client: end the connection under cpp-httplib.
            if (fd >= 0)
                shutdown(fd, SHUT_RDWR);
            // The socket is shut down rather than closed, since cpp-httplib still owns the
            // descriptor and closes it later.
            res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }

        res.status = reply->status;
        std::string contentType = reply->contentType;
        // Content-Type goes to the content call below, since adding it here as well would send it
        // twice. Content-Length is left to the framing.
        for (const auto &[name, value] : reply->headers) {
            if (sameName(name, "Content-Type"))
                contentType = value;
            else if (!sameName(name, "Content-Length"))
                res.headers.emplace(name, value);
        }

        // This path plays no chunks and does not change chunksSent.
        if (!waits) {
            res.set_content(reply->body(), contentType);
            return;
        }

        // The position must outlast each provider call and be common to all copies of the lambdas,
        // hence a shared pointer.
        auto next = std::make_shared<size_t>(0);
        // Sends the next chunk; false when the reply must end here.
        auto sendNext = [this, reply, next, fd](httplib::DataSink &sink) {
            // The provider has checked that a chunk is left. The position moves on before the
            // wait, so each chunk is tried once.
            const FakeChunk &chunk = reply->chunks[(*next)++];
            if (wait(chunk.delay, chunk.gate, fd) != Wait::done)
                return false;
            if (chunk.action)
                chunk.action();
            // In chunked framing a chunk of size zero marks the end of the body, so empty data
            // must not be written.
            if (!chunk.data.empty()) {
                // Counted before the write, so a client that has the bytes always sees them counted.
                ++chunksSent;
                if (!sink.write(chunk.data.data(), chunk.data.size())) {
                    noteDisconnect();
                    return false;
                }
            }
            return true;
        };
        // After the last chunk: false drops the connection.
        auto end = [this, reply, fd](httplib::DataSink &sink, bool lengthComplete) {
            // A day stands for no end; a leaving client or stop() ends it earlier. The result is
            // ignored because a stalled reply returns false below anyway.
            if (reply->ending == FakeReply::Ending::stall)
                wait(std::chrono::hours(24), {}, fd);
            if (reply->ending == FakeReply::Ending::closeMidChunk && reply->framing == FakeReply::Framing::chunked)
                sendCutChunk(*reply, fd);
            // With a content length, coming here means fewer bytes were sent than declared, so
            // even a complete reply has to drop the connection.
            if (reply->ending != FakeReply::Ending::complete || !lengthComplete)
                return false;
            if (sink.done)
                sink.done();
            return true;
        };

        if (reply->framing == FakeReply::Framing::chunked) {
            res.set_chunked_content_provider(contentType, [reply, next, sendNext, end](size_t, httplib::DataSink &sink) {
                if (*next < reply->chunks.size())
                    return sendNext(sink);
                return end(sink, true);
            });
            return;
        }

        // Other endings declare one byte too many, so that cpp-httplib asks again after the last
        // chunk and `end` gets its turn. "hello" with thenClose() declares 6, sends 5 and is then
        // cut.
        const size_t actual = reply->body().size();
        const size_t declared = reply->declaredLength.value_or(
            reply->ending == FakeReply::Ending::complete ? actual : actual + 1);
        if (declared == 0) {
            // cpp-httplib never calls a provider for an empty body.
            if (reply->ending != FakeReply::Ending::complete)
                res.set_content_provider(1, contentType, [end](size_t, size_t, httplib::DataSink &sink) {
                    return end(sink, false);
                });
            else
                res.set_content(std::string(), contentType);
            return;
        }
        res.set_content_provider(declared, contentType,
                                 [reply, next, sendNext, end](size_t, size_t, httplib::DataSink &sink) {
                                     if (*next < reply->chunks.size())
                                         return sendNext(sink);
                                     return end(sink, false);
                                 });
    }
};

FakeHttpServer::FakeHttpServer() : m_impl(std::make_unique<Impl>())
{
    m_impl->server = std::make_unique<httplib::Server>();
    start();
}

FakeHttpServer::FakeHttpServer(const FakeTlsIdentity &tls) : m_impl(std::make_unique<Impl>()), m_tls(true)
{
    auto server = std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.privateKeyFile.c_str());
    if (!server->is_valid())
        throw std::runtime_error("the fake HTTPS server could not load its certificate or key");
    // The server and the TLS flag must be set before start(), because the serving threads read
    // them without a lock.
    m_impl->server = std::move(server);
    m_impl->tls = true;
    start();
}

void FakeHttpServer::start()
{
    Impl *impl = m_impl.get();
    httplib::Server &server = *impl->server;
    // The raw pointer stays valid because the destructor joins the server thread before m_impl is
    // freed.
    auto handle = [impl](const httplib::Request &req, httplib::Response &res) { impl->serve(req, res); };
    // One pattern takes every path, so the real routing happens in choose() and routes can change
    // while the server runs.
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", handle);
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(2);
    server.set_write_timeout(2);
    // Binding happens before the thread starts, so the port is known once the constructor returns,
    // and a failure throws while there is no thread to join.
    m_port = server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the fake HTTP server could not bind a port");
    impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() does nothing to a server that has not started listening yet, so a server
    // stopped at once would never end: wait for the accept loop.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

void FakeHttpServer::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // Never reset, so a stopped server cannot be started again.
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    // Connections are cut first: a reply in progress must end as an abrupt close, and
    // connections that wait for a request would otherwise hold the shutdown for the keep-alive
    // timeout. (cpp-httplib still closes the sockets.)
    if (m_impl->thread.joinable()) {
        // The listening socket has no peer and is not in this list; the server's own stop() ends
        // it. On a second stop() the thread is no longer joinable and nothing is cut, as the port
        // may belong to another socket by then.
        for (int fd : findConnections(m_port))
            shutdown(fd, SHUT_RDWR);
    }
    m_impl->server->stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    // The path is appended as it is, so it must begin with "/" or it would run into the port
    // number.
    return QUrl(baseUrl() + pathAndQuery);
}

void FakeHttpServer::on(const std::string &method, const std::string &path, FakeReply reply)
{
    std::lock_guard lock(m_impl->mutex);
    // Creates the route on first use. Replies already queued stay and are still served first.
    Route &route = m_impl->routes[{method, path}];
    route.standing = std::move(reply);
    route.handler = nullptr;
}

void FakeHttpServer::on(const std::string &method, const std::string &path, FakeHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    Route &route = m_impl->routes[{method, path}];
    route.handler = std::move(handler);
    route.standing.reset();
}

void FakeHttpServer::enqueue(const std::string &method, const std::string &path, FakeReply reply)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{method, path}].queue.push_back(std::move(reply));
}

void FakeHttpServer::setFallback(FakeHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    // An empty handler brings back the 404 reply.
    m_impl->fallback = std::move(handler);
}

void FakeHttpServer::clearRoutes()
{
    std::lock_guard lock(m_impl->mutex);
    // Open gates and counters stay as well, and a reply already chosen plays on from its own copy.
    m_impl->routes.clear();
    m_impl->fallback = nullptr;
}

void FakeHttpServer::openGate(const std::string &gate)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->openGates.insert(gate);
    }
    m_impl->changed.notify_all();
}

std::vector<FakeRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

size_t FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log.size();
}

std::optional<FakeRequest> FakeHttpServer::lastRequest() const
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->log.empty())
        return std::nullopt;
    return m_impl->log.back();
}

bool FakeHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    // Counts from the server's start, not from this call: with 2 requests logged, waiting for 2
    // returns at once. False means the timeout passed first.
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->log.size() >= count; });
}

int FakeHttpServer::disconnects() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->disconnects;
}

bool FakeHttpServer::waitForDisconnects(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->disconnects >= count; });
}

int FakeHttpServer::chunksSent() const
{
    return m_impl->chunksSent.load();
}

} // namespace halvern::fakes
