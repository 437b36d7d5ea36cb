#pragma once

#include <QUrl>

namespace halvern {

// Where the maker's web service lives. One address for the application; the environment variable
// HALVERN_SERVICE_WEB_URL replaces it for staging services and tests.
namespace AccountService {

// The base address, always ending in "/" so relative routes keep its path.
QUrl serviceBaseURL();
// The service page where a user creates a service key ("console/token" under the base).
QUrl apiKeyPageURL();

} // namespace AccountService

} // namespace halvern
