#pragma once

#include "platform/async/CancelToken.h"
#include "providers/APIError.h"
#include "roleplay/RoleplayAPI.h"

#include <exception>

namespace halvern::RoleplayFailures {

// A stop of the task, never a failure to report.
inline bool isCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The service refused the call or the client's transport failed (as opposed to a sign-in
// problem or a stop).
inline bool isServiceOrClientError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RoleplayAPI::ServerError &) {
        return true;
    } catch (const APIError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace halvern::RoleplayFailures
