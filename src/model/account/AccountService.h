#pragma once

#include <QString>
#include <QUrl>

namespace halvern {

// Where the maker's web service lives. One address for the application; the environment variable
// HALVERN_SERVICE_WEB_URL replaces it for staging services, development and tests.
namespace AccountService {

// The base address, always ending in "/" so relative routes keep its path. Built once, on
// first use.
QUrl serviceBaseURL();
// The service page where a user creates a service key ("console/token" under the base).
QUrl apiKeyPageURL();

// Names the certificate file (PEM) of an extra authority that the process trusts, for a
// development service such as the loopback fake with its own authority. Read only when
// HALVERN_SERVICE_WEB_URL overrides the address, so the production service is checked
// against the system's authorities alone. Never a way to switch certificate checks off.
inline constexpr const char *developmentAuthorityVariable = "HALVERN_SERVICE_CA_FILE";

// Adds the development authority to the TLS configuration new requests start from, once per
// process; the application start and the first use of the address both ask for it.
void installDevelopmentTrust();
// The step itself: false when the address is not overridden, no file is named or it holds no
// certificate (then a warning is logged and nothing changes).
bool addDevelopmentAuthority(bool addressOverridden, const QString &authorityFile);

} // namespace AccountService

} // namespace halvern
