#pragma once

#include "platform/keychain/SecretBackend.h"

namespace halvern {

// The desktop's Secret Service (gnome-keyring, KWallet …) through libsecret. Synchronous calls;
// one namespace, so legacy queries address the same items. Without a reachable service every call
// fails with SecretStatus::notAvailable and nothing is written anywhere else.
class LibsecretBackend final : public SecretBackend {
public:
    Lookup copyMatching(const SecretQuery &query) override;
    qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) override;
    qint32 deleteItems(const SecretQuery &query) override;
};

} // namespace halvern
