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

// Names the certificate file (PEM) of an extra authority trusted for the service's own address
// (its host and port) and nowhere else, for a development service such as the loopback fake
// with its own authority. Read only when HALVERN_SERVICE_WEB_URL overrides the address, so the
// production service is checked against the system's authorities alone. Never a way to switch
// certificate checks off, and never trusted for providers, MCP servers or any other peer.
inline constexpr const char *developmentAuthorityVariable = "HALVERN_SERVICE_CA_FILE";

// Trusts the development authority for the service's address, once per process: the application
// start and the first use of the address both ask for it; it is read once both variables are set.
void installDevelopmentTrust();
// The step itself, for `overriddenAddress` (empty when the address is not overridden): false
// when it is empty or not https, no file is named or the file holds no certificate (then a
// warning is logged and nothing changes).
bool addDevelopmentAuthority(const QUrl &overriddenAddress, const QString &authorityFile);

} // namespace AccountService

} // namespace halvern
