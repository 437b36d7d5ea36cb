#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

// Extra certificate authorities trusted for one https origin (host and port) only, such as a
// development service with an authority of its own. Every other address keeps the system's
// authorities alone, so such an authority can never vouch for a provider or any other peer.
// Thread-safe.
namespace halvern::OriginTrust {

// Trusts `authorities` for requests to the origin of `url`; an http or invalid URL is ignored.
void add(const QUrl &url, const QList<QSslCertificate> &authorities);

// `base` (a request's own TLS configuration, or the default one) with the authorities added for
// the origin of `url`; nothing when none were added for it.
std::optional<QSslConfiguration> configurationFor(const QUrl &url, const QSslConfiguration &base);

} // namespace halvern::OriginTrust
