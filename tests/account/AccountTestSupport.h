#pragma once

#include "Await.h"
#include "ServiceFakeFixture.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountError.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

namespace halvern::test {

// Starts the service fake and points the service address at it; the address is read once per
// process, so this runs in initTestCase before any service call.
inline std::unique_ptr<ServiceFakeFixture> startServiceFake()
{
    auto service = std::make_unique<ServiceFakeFixture>();
    qputenv("HALVERN_SERVICE_WEB_URL", service->fake->baseUrl().toUtf8());
    return service;
}

// The AccountError `run` throws; nothing when it succeeds.
inline std::optional<AccountError> accountErrorOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const AccountError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace halvern::test

Q_DECLARE_METATYPE(halvern::AccountError::Kind)
