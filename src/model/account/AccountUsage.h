#pragma once

#include <QString>

#include <optional>

namespace halvern::AccountService {

// The signed-in user's figures from "api/user/self", in quota units.
struct Usage {
    qint64 quota = 0;        // remaining balance
    qint64 usedQuota = 0;    // spent so far
    qint64 requestCount = 0; // charged requests so far
    std::optional<QString> email; // absent when missing or empty

    friend bool operator==(const Usage &, const Usage &) = default;
};

} // namespace halvern::AccountService
