#pragma once

#include "Await.h"
#include "ServiceFakeFixture.h"

#include "platform/async/CancelToken.h"
#include "providers/APIError.h"

#include <QtTest>

#include <functional>
#include <optional>

namespace halvern::test {

// Starts the service fake and points the service address at it; the address is read once per
// process, so this runs in initTestCase before any service call.
inline std::unique_ptr<ServiceFakeFixture> startMediaService()
{
    auto service = std::make_unique<ServiceFakeFixture>();
    qputenv("HALVERN_SERVICE_WEB_URL", service->fake->baseUrl().toUtf8());
    return service;
}

// What `run` threw, as the test tells failures apart.
struct Outcome {
    std::optional<APIError> apiError;
    bool cancelled = false;
    std::optional<QString> other; // any other exception's text
    bool failed() const { return apiError || cancelled || other; }
};

inline Outcome outcomeOf(const std::function<void()> &run)
{
    Outcome outcome;
    try {
        run();
    } catch (const APIError &error) {
        outcome.apiError = error;
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const std::exception &error) {
        outcome.other = QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace halvern::test
