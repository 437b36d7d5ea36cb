/*
 * Runs a piece of test code and turns the exception it may throw into a value that can be
 * compared.
 */
#pragma once

#include "AccountTestSupport.h"

#include "platform/async/CancelToken.h"
#include "providers/APIError.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

namespace halvern::test {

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
        // The specific types are caught before std::exception, which would otherwise take them if
        // they derive from it. Without an exception, all fields keep their defaults.
        outcome.apiError = error;
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const std::exception &error) {
        outcome.other = QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace halvern::test
