/*
 * Turns a raw request into a scripted, logged reply. The server hands each request to serve(),
 * which parses it, finds a route, lets the first acting rule replace or alter the answer, then
 * logs the exchange and wakes waiters. Routes, rules, modules and the log share one recursive lock
 * that stays held while a handler runs, so a handler can call back into the core from its own
 * thread. Routes and rules are tried in the order they were added, so that order decides which one
 * wins.
 */
#include "ServiceCore.h"

#include <algorithm>
#include <cctype>

namespace halvern::fakes {

namespace {

bool sameName(const std::string &a, const std::string &b)
{
    // The size test must come first: this form of std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Keeps empty parts and returns at least one: "a//b" gives "a", "", "b", and an empty text gives
// one empty part. Callers therefore test for an empty path or pattern themselves.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<std::string> ServiceRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> ServiceRequest::queryItem(const std::string &name) const
{
    for (const auto &[key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<std::string> ServiceRequest::cookie(const std::string &name) const
{
    for (const auto &[key, value] : cookies)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<std::string> ServiceRequest::bearer() const
{
    const auto field = header("Authorization");
    // rfind with position 0 is a prefix test. The scheme is matched case-sensitively, and "Bearer
    // " with nothing after it gives an empty string, not nullopt.
    if (!field || field->rfind("Bearer ", 0) != 0)
        return std::nullopt;
    return field->substr(7);
}

std::string ServiceCall::capture(const std::string &name) const
{
    const auto it = captures.find(name);
    // An unknown name gives an empty string, the same as a capture whose segment was empty.
    return it == captures.end() ? std::string() : it->second;
}

ServiceRule ServiceRule::on(std::string method, std::string pattern)
{
    ServiceRule rule;
    rule.method = std::move(method);
    rule.pattern = std::move(pattern);
    rule.name = rule.method + " " + rule.pattern;
    return rule;
}

ServiceRule &ServiceRule::named(std::string value)
{
    name = std::move(value);
    return *this;
}

ServiceRule &ServiceRule::matching(ServicePredicate predicate)
{
    when = std::move(predicate);
    return *this;
}

// Shares n with nth(), so the last of the two calls decides how the rule counts.
ServiceRule &ServiceRule::timesN(int count)
{
    times = Times::count;
    n = count;
    return *this;
}

ServiceRule &ServiceRule::nth(int which)
{
    times = Times::nth;
    n = which;
    return *this;
}

// Drops any alteration set before, as passThrough() drops a fixed reply: a rule does one or the
// other, and the later call wins.
ServiceRule &ServiceRule::answer(FakeReply value)
{
    reply = std::move(value);
    alter = nullptr;
    return *this;
}

ServiceRule &ServiceRule::passThrough(std::function<void(FakeReply &)> change)
{
    alter = std::move(change);
    reply.reset();
    return *this;
}

ServiceCore::ServiceCore(const FakeTlsIdentity &tls) : m_server(tls)
{
    // The server keeps this pointer, so the core must stay at one address for as long as the
    // server runs.
    m_server.setFallback([this](const FakeRequest &raw) { return serve(raw); });
}

ServiceCore::~ServiceCore()
{
    m_server.stop();
}

QUrl ServiceCore::url(const QString &route) const
{
    // The route comes without a leading "/"; with one, the path would start with "//" and parse to
    // an empty first segment.
    return QUrl(baseUrl() + QLatin1Char('/') + route);
}

// The first route that fits takes the request, so a broad pattern such as "{name*}" hides narrower
// ones of the same method added after it.
void ServiceCore::route(const std::string &method, const std::string &pattern, ServiceHandler handler)
{
    std::lock_guard lock(m_lock);
    m_routes.push_back({method, pattern, std::move(handler)});
}

// Only the pointer is kept and the core never deletes it, so the module must outlive the last
// reset().
void ServiceCore::addModule(ServiceModule *module)
{
    std::lock_guard lock(m_lock);
    m_modules.push_back(module);
}

void ServiceCore::reset()
{
    // Modules are reset under the lock, which a module may take again on this thread. Rule ids and
    // request sequence numbers run on, so an id from before the reset never names a newer rule.
    std::lock_guard lock(m_lock);
    m_rules.clear();
    m_log.clear();
    for (ServiceModule *module : m_modules)
        module->reset();
}

int ServiceCore::addRule(ServiceRule rule)
{
    std::lock_guard lock(m_lock);
    const int id = m_nextRule++;
    m_rules.push_back({id, std::move(rule)});
    return id;
}

void ServiceCore::removeRule(int id)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_rules, [id](const RuleSlot &slot) { return slot.id == id; });
}

void ServiceCore::clearRules()
{
    std::lock_guard lock(m_lock);
    m_rules.clear();
}

int ServiceCore::ruleHits(int id) const
{
    std::lock_guard lock(m_lock);
    for (const RuleSlot &slot : m_rules)
        if (slot.id == id)
            return slot.hits;
    // A removed rule also reads as 0, so ask for its hits before removing it.
    return 0;
}

std::vector<ServiceLogEntry> ServiceCore::log() const
{
    std::lock_guard lock(m_lock);
    return m_log;
}

std::vector<ServiceLogEntry> ServiceCore::requests(const std::string &method, const std::string &pattern) const
{
    std::lock_guard lock(m_lock);
    std::vector<ServiceLogEntry> found;
    // The pattern is tested against the logged segments, not the route that served them, so
    // requests that ended in the 404 answer are found too.
    for (const ServiceLogEntry &entry : m_log)
        if ((method == "*" || entry.request.method == method) && matches(pattern, entry.request.segments))
            found.push_back(entry);
    return found;
}

size_t ServiceCore::count(const std::string &method, const std::string &pattern) const
{
    return requests(method, pattern).size();
}

bool ServiceCore::waitFor(const std::string &method, const std::string &pattern, size_t n,
                          std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_lock);
    // The wait gives up one level of the recursive lock, so the calling thread must not hold the
    // world lock already, or no request could get in. Entries logged before the call count towards
    // n.
    return m_changed.wait_for(lock, timeout, [&] { return requests(method, pattern).size() >= n; });
}

void ServiceCore::setObserver(std::function<void(const ServiceLogEntry &)> observer)
{
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

void ServiceCore::clearLog()
{
    std::lock_guard lock(m_lock);
    m_log.clear();
}

// Captures are gathered in a local map and handed over only on success, so a failed match leaves
// the caller's map untouched.
bool ServiceCore::matches(const std::string &pattern, const std::vector<std::string> &segments,
                          std::map<std::string, std::string> *captures)
{
    if (pattern == "*")
        return true;
    if (pattern.empty())
        return segments.empty();
    const std::vector<std::string> parts = split(pattern, '/');
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        const bool isCapture = part.size() > 2 && part.front() == '{' && part.back() == '}';
        // Takes one or more segments and ends the match, so it belongs last in a pattern. For
        // "a/{rest*}" and the segments a, b, c it captures rest = "b/c".
        if (isCapture && part[part.size() - 2] == '*') {
            // The rest of the path, segments joined again with "/".
            if (i >= segments.size())
                return false;
            std::string rest;
            for (size_t j = i; j < segments.size(); ++j)
                rest += (j == i ? "" : "/") + segments[j];
            found[part.substr(1, part.size() - 3)] = rest;
            if (captures)
                *captures = std::move(found);
            return true;
        }
        if (i >= segments.size())
            return false;
        if (isCapture)
            found[part.substr(1, part.size() - 2)] = segments[i];
        else if (part != segments[i])
            return false;
    }
    // The loop only notices too few segments; this rejects extra ones, such as the empty segment a
    // trailing "/" leaves.
    if (parts.size() != segments.size())
        return false;
    if (captures)
        *captures = std::move(found);
    return true;
}

std::string ServiceCore::percentDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape is copied as it stands. Decoding is a single pass:
        // "%2525" becomes "%25", not "%".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

ServiceRequest ServiceCore::parse(const FakeRequest &raw)
{
    ServiceRequest request;
    request.arrived = std::chrono::steady_clock::now();
    request.method = raw.method;
    request.target = raw.target;
    request.headers = raw.headers;
    request.body = raw.body;
    const size_t question = raw.target.find('?');
    std::string path = raw.target.substr(0, question);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    request.path = path;
    if (!path.empty())
        for (const std::string &segment : split(path, '/'))
            request.segments.push_back(percentDecode(segment));
    if (question != std::string::npos) {
        for (const std::string &item : split(raw.target.substr(question + 1), '&')) {
            if (item.empty())
                continue;
            const size_t equals = item.find('=');
            // Splits at the first "=": "a=b=c" gives a and "b=c", while a bare "flag" gives an
            // empty value.
            request.query.emplace_back(percentDecode(item.substr(0, equals)),
                                       equals == std::string::npos ? std::string() : percentDecode(item.substr(equals + 1)));
        }
    }
    for (const auto &[name, value] : raw.headers) {
        if (!sameName(name, "Cookie"))
            continue;
        for (const std::string &pair : split(value, ';')) {
            const size_t equals = pair.find('=');
            if (equals != std::string::npos)
                request.cookies.emplace_back(trimmed(pair.substr(0, equals)), trimmed(pair.substr(equals + 1)));
        }
    }
    if (!raw.body.empty()) {
        try {
            // A body that is not JSON leaves the field empty and the request goes on; the raw text
            // stays in body.
            request.json = nlohmann::json::parse(raw.body);
        } catch (const nlohmann::json::exception &) {
        }
    }
    return request;
}

FakeReply ServiceCore::serve(const FakeRequest &raw)
{
    std::unique_lock lock(m_lock);
    ServiceRequest request = parse(raw);
    request.sequence = ++m_sequence;

    // The call only refers to request, so request must stay intact until the predicates and the
    // handler are done; it is moved into the log after that.
    ServiceCall call{request, {}, {}};
    ServiceHandler taken; // a copy: handlers may add routes
    for (const Route &route : m_routes) {
        std::map<std::string, std::string> captures;
        if (route.method == request.method && matches(route.pattern, request.segments, &captures)) {
            taken = route.handler;
            call.pattern = route.pattern;
            call.captures = std::move(captures);
            break;
        }
    }

    // The acting rule is kept by id: a handler may add rules, which moves the slots.
    std::optional<int> acting;
    std::optional<FakeReply> ruleReply;
    std::function<void(FakeReply &)> alter;
    std::string ruleName;
    for (RuleSlot &slot : m_rules) {
        const ServiceRule &rule = slot.rule;
        if ((rule.method != "*" && rule.method != request.method) || !matches(rule.pattern, request.segments))
            continue;
        bool wanted = true;
        if (rule.when) {
            try {
                wanted = rule.when(call);
            } catch (const std::exception &) {
                wanted = false; // a predicate that cannot read the request does not match it
            }
        }
        if (!wanted)
            continue;
        // Counts matching calls even when the rule does not act. With nth(2) ahead of an always
        // rule, call 1 falls through to the second rule, and call 2 stops here without the second
        // rule counting it.
        const int seen = ++slot.seen;
        const bool acts = rule.times == ServiceRule::Times::always
            || (rule.times == ServiceRule::Times::count && seen <= rule.n)
            || (rule.times == ServiceRule::Times::nth && seen == rule.n);
        if (acts) {
            acting = slot.id;
            ++slot.hits;
            ruleReply = rule.reply;
            alter = rule.alter;
            ruleName = rule.name;
            break;
        }
    }

    FakeReply reply;
    // A fixed reply skips the handler altogether, so the modules' state does not change for this
    // call.
    if (ruleReply) {
        reply = std::move(*ruleReply);
    } else {
        try {
            reply = taken ? taken(call)
                          : FakeReply::json({{"error", "no route for " + request.method + " /" + request.path}}, 404);
        } catch (const std::exception &error) {
            reply = FakeReply::json({{"error", std::string("service fake handler failed: ") + error.what()}}, 500);
        }
        // Also runs on the 404 and 500 answers made above, and before logging, so the log shows
        // the altered status, headers and body.
        if (alter)
            alter(reply);
    }

    ServiceLogEntry entry;
    entry.request = std::move(request);
    entry.pattern = call.pattern;
    entry.rule = acting ? ruleName : std::string();
    entry.status = reply.status;
    entry.replyHeaders = reply.headers;
    entry.replyBody = reply.body();
    m_log.push_back(std::move(entry));
    // The observer and the entry are copied under the lock, because another thread may replace the
    // one or clear the log once it is released. Waiters wake before the reply is returned to the
    // server, so a logged request does not mean the client has its answer.
    const auto observer = m_observer;
    const ServiceLogEntry logged = m_log.back();
    lock.unlock();
    m_changed.notify_all();
    if (observer)
        observer(logged);
    return reply;
}

} // namespace halvern::fakes
