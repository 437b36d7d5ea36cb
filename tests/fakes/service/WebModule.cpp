#include "WebModule.h"

#include "ServiceReplies.h"

namespace halvern::fakes {

WebModule::WebModule(ServiceCore &core)
{
    const std::pair<const char *, const char *> pages[] = {
        {"", "Service home"},
        {"console/token", "Service keys"},
        {"console/topup", "Top up"},
        {"legal/privacy.html", "Privacy policy"},
        {"oauth/google", "Google sign-in finished"},
    };
    for (const auto &[route, title] : pages) {
        const std::string name = title;
        core.route("GET", route, [name](const ServiceCall &) { return ServiceReplies::html(200, name); });
    }
    core.addModule(this);
}

} // namespace halvern::fakes
