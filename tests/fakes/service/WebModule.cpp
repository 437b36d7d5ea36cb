/*
 * Serves fixed HTML pages and one redirect whose port can be changed while the fake runs. The port
 * is the only state of its own; reset(), the setter and the redirect handler each reach it under
 * the core's world lock.
 */
#include "WebModule.h"

#include "ServiceReplies.h"

namespace halvern::fakes {

WebModule::WebModule(ServiceCore &core) : m_core(core)
{
    const std::pair<const char *, const char *> pages[] = {
        {"", "Service home"},
        {"console/token", "Service keys"},
        {"console/topup", "Top up"},
        {"legal/privacy.html", "Privacy policy"},
    };
    for (const auto &[route, title] : pages) {
        const std::string name = title;
        core.route("GET", route, [name](const ServiceCall &) { return ServiceReplies::html(200, name); });
    }
    core.route("GET", "oauth/google", [this](const ServiceCall &call) {
        uint16_t port = 0;
        {
            // The port is read anew for each request, so setCallbackPort() also takes effect on
            // routes already registered.
            std::lock_guard lock(m_core.worldLock());
            port = m_callbackPort;
        }
        const std::string &target = call.request.target;
        const auto query = target.find('?');
        // substr() keeps the question mark, so the query is appended as it came; without one
        // nothing is added.
        return FakeReply::redirect("http://127.0.0.1:" + std::to_string(port) + "/oauth/google"
                                   + (query == std::string::npos ? std::string() : target.substr(query)));
    });
    core.addModule(this);
}

void WebModule::reset()
{
    std::lock_guard lock(m_core.worldLock());
    m_callbackPort = standardCallbackPort;
}

void WebModule::setCallbackPort(uint16_t port)
{
    std::lock_guard lock(m_core.worldLock());
    m_callbackPort = port;
}

} // namespace halvern::fakes
