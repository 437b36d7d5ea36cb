#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace halvern::AccountService {

// The service's refresh cookie "new_api_refresh": live in the service cookie jar, saved in the
// keychain item "account.refreshCookie" so that it outlives the process.

// The refresh route resolved against the base address; cookies are looked up for it.
QUrl refreshURL();
// Puts the saved value back into the jar unless a live cookie is there already or nothing is
// saved. Never fails.
void restoreRefreshCookie();
// Saves the live cookie's non-empty value in the keychain; leaves the item alone otherwise.
// A keychain failure is ignored.
void persistRefreshCookie();
// Deletes every live refresh cookie (the saved one belongs to the account store).
void dropLiveRefreshCookie();

// Restores the cookie, posts the refresh and returns the new access token. Throws
// AccountError::unauthorized for a 401 or an answer without a non-empty "access_token",
// and the request's other errors as they come. Stores nothing.
QCoro::Task<QString> refreshAccessToken();

} // namespace halvern::AccountService
