#pragma once

#include "ServiceCore.h"

namespace halvern::fakes {

// The pages the application only opens in a browser: placeholders that name themselves.
class WebModule : public ServiceModule {
public:
    explicit WebModule(ServiceCore &core);
    void reset() override {}
};

} // namespace halvern::fakes
