#pragma once

#include "ServiceCore.h"

namespace halvern::fakes {

// The pages the application only opens in a browser: placeholders that name themselves. The
// Google redirect page "oauth/google" sends the browser on to the application's loopback
// receiver with the same query, as the real service does for desktop clients.
class WebModule : public ServiceModule {
public:
    // The application's standard receiver port (its GoogleWebAuth::standardCallbackPort).
    static constexpr uint16_t standardCallbackPort = 53719;

    explicit WebModule(ServiceCore &core);
    void reset() override;
    // Where "oauth/google" redirects to: http://127.0.0.1:<port>/oauth/google.
    void setCallbackPort(uint16_t port);

private:
    ServiceCore &m_core;
    uint16_t m_callbackPort = standardCallbackPort;
};

} // namespace halvern::fakes
