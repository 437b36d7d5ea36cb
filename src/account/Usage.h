#pragma once

#include "model/account/AccountUsage.h"
#include "model/account/QuotaDisplay.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace halvern::AccountService {

// Who the token belongs to, from "api/user/self".
struct Profile {
    std::optional<qint64> userID; // absent unless "id" is a usable number
    QString username;             // "" unless "username" is a string

    friend bool operator==(const Profile &, const Profile &) = default;
};

// How the service wants quota shown, from "api/status"; the standard display when the request
// fails in any way or a value is missing or unusable. Never throws.
QCoro::Task<QuotaDisplay> fetchQuotaDisplay();
// The figures of the token's user. Throws the request's errors (unauthorized for a 401).
QCoro::Task<Usage> fetchUsage(QString token);
// The token's user id and name. Throws the request's errors.
QCoro::Task<Profile> fetchProfile(QString token);

} // namespace halvern::AccountService
