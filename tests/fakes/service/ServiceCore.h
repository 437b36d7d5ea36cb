#pragma once

#include "FakeHttpServer.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvern::fakes {

using FakePairs = std::vector<std::pair<std::string, std::string>>;

// One request as the service fake reads it: the raw target as it came, and its pieces decoded
// the way a careful service decodes them (each path segment on its own, so "%2F" stays inside
// its segment; query items by RFC 3986, so a literal "+" stays "+").
struct ServiceRequest {
    size_t sequence = 0;
    std::string method;
    std::string target;                // raw, exactly as received
    std::string path;                  // raw path without the leading "/" and the query
    std::vector<std::string> segments; // decoded
    FakePairs query;                   // decoded items in order
    FakeHeaders headers;               // as received
    FakePairs cookies;                 // from the Cookie fields, in order
    std::string body;
    std::optional<nlohmann::json> json; // the body when it parses
    std::chrono::steady_clock::time_point arrived;

    std::optional<std::string> header(const std::string &name) const; // case-insensitive
    std::optional<std::string> queryItem(const std::string &name) const;
    std::optional<std::string> cookie(const std::string &name) const;
    // "Bearer <x>" → x; nothing without such a field.
    std::optional<std::string> bearer() const;
};

// A request together with the route that took it.
struct ServiceCall {
    const ServiceRequest &request;
    std::string pattern; // the route's pattern, empty when no route took it
    std::map<std::string, std::string> captures;

    std::string capture(const std::string &name) const;
};

using ServiceHandler = std::function<FakeReply(const ServiceCall &)>;
using ServicePredicate = std::function<bool(const ServiceCall &)>;

// An override evaluated before the stateful default: for matching calls it answers instead of
// the default, or lets the default answer and alters that answer (headers, delay, hold, drop).
// Patterns are routes relative to the base, with "{name}" for one segment and "{name*}" for
// the rest; "*" matches every route.
struct ServiceRule {
    enum class Times { always, count, nth };

    std::string name;
    std::string method; // "*" for any
    std::string pattern;
    ServicePredicate when;
    Times times = Times::always;
    int n = 1;
    std::optional<FakeReply> reply;
    std::function<void(FakeReply &)> alter;

    static ServiceRule on(std::string method, std::string pattern);
    ServiceRule &named(std::string value);
    ServiceRule &matching(ServicePredicate predicate);
    ServiceRule &once() { return timesN(1); }
    ServiceRule &timesN(int count);        // the next `count` matching calls
    ServiceRule &nth(int which);           // only the which-th matching call (1-based)
    ServiceRule &answer(FakeReply value);  // replaces the default answer
    ServiceRule &passThrough(std::function<void(FakeReply &)> change); // alters the default answer
};

// One entry of the request log: what came, which route and rule served it, what went back.
struct ServiceLogEntry {
    ServiceRequest request;
    std::string pattern; // the route that took it, empty for none
    std::string rule;    // the override that answered or altered it, empty for the default
    int status = 0;
    FakeHeaders replyHeaders;
    std::string replyBody;
};

// A part of the service's world: a group of routes and the state behind them. The core resets
// every module when a test asks for a fresh world.
class ServiceModule {
public:
    virtual ~ServiceModule() = default;
    virtual void reset() = 0;
};

// The service fake's core: an HTTPS server on 127.0.0.1 that routes every request itself
// (method + pattern), applies override rules, keeps the request log and runs every handler
// under one world lock. It knows no area: modules add their routes and world state.
// Thread-safe; the server answers from its own threads.
class ServiceCore {
public:
    explicit ServiceCore(const FakeTlsIdentity &tls);
    ~ServiceCore();
    ServiceCore(const ServiceCore &) = delete;
    ServiceCore &operator=(const ServiceCore &) = delete;

    int port() const { return m_server.port(); }
    QString baseUrl() const { return m_server.baseUrl(); } // "https://127.0.0.1:<port>"
    QUrl url(const QString &route) const;                 // route relative to the base

    // The lock every handler runs under; module scripting takes it too.
    std::recursive_mutex &worldLock() const { return m_lock; }

    void route(const std::string &method, const std::string &pattern, ServiceHandler handler);
    void addModule(ServiceModule *module);
    // Clears rules and the log and resets every module's world (routes stay).
    void reset();

    int addRule(ServiceRule rule); // returns an id for removeRule
    void removeRule(int id);
    void clearRules();
    // How often rule `id` fired.
    int ruleHits(int id) const;

    // Lets replies held by heldBy(gate) go.
    void release(const std::string &gate) { m_server.openGate(gate); }

    std::vector<ServiceLogEntry> log() const;
    std::vector<ServiceLogEntry> requests(const std::string &method, const std::string &pattern) const;
    size_t count(const std::string &method, const std::string &pattern) const;
    // Blocks until `n` matching requests were logged; never from a thread the client needs.
    bool waitFor(const std::string &method, const std::string &pattern, size_t n,
                 std::chrono::milliseconds timeout) const;
    void clearLog();
    // Called with every new log entry, outside the world lock (the standalone fake prints them).
    void setObserver(std::function<void(const ServiceLogEntry &)> observer);
    // Client disconnects seen while replies waited or streamed.
    int disconnects() const { return m_server.disconnects(); }

    // Whether a route pattern matches decoded segments; fills `captures`.
    static bool matches(const std::string &pattern, const std::vector<std::string> &segments,
                        std::map<std::string, std::string> *captures = nullptr);
    static std::string percentDecode(const std::string &text);

private:
    struct Route {
        std::string method;
        std::string pattern;
        ServiceHandler handler;
    };
    struct RuleSlot {
        int id;
        ServiceRule rule;
        int seen = 0; // matching calls so far
        int hits = 0; // times it acted
    };

    FakeReply serve(const FakeRequest &raw);
    ServiceRequest parse(const FakeRequest &raw);

    mutable std::recursive_mutex m_lock;
    mutable std::condition_variable_any m_changed;
    std::vector<Route> m_routes;
    std::vector<RuleSlot> m_rules;
    std::vector<ServiceModule *> m_modules;
    std::vector<ServiceLogEntry> m_log;
    std::function<void(const ServiceLogEntry &)> m_observer;
    size_t m_sequence = 0;
    int m_nextRule = 1;
    FakeHttpServer m_server; // last: stops first, while the state above still lives
};

} // namespace halvern::fakes
