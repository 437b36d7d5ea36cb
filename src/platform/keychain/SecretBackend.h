#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvern {

// Statuses of the secret store, with the values callers and tests compare against.
namespace SecretStatus {
constexpr qint32 success = 0;
constexpr qint32 itemNotFound = -25300;
constexpr qint32 missingEntitlement = -34018;
constexpr qint32 decode = -26275;
constexpr qint32 notAvailable = -25291;
constexpr qint32 interactionNotAllowed = -25308;
} // namespace SecretStatus

// Addresses one generic-password item. `dataProtection` chooses the protected namespace over the
// legacy one; a backend with a single namespace ignores it.
struct SecretQuery {
    QString service;
    QString account;
    bool dataProtection = true;
};

// The three calls the keychain store is built on.
class SecretBackend {
public:
    struct Lookup {
        qint32 status = SecretStatus::itemNotFound;
        std::optional<QByteArray> data;
    };

    virtual ~SecretBackend() = default;
    // The data of the first item matching `query`: status success, itemNotFound, or a failure.
    virtual Lookup copyMatching(const SecretQuery &query) = 0;
    // Stores `data` for `query`, replacing an existing item in one step, so a failed add leaves
    // the earlier value in place. `thisDeviceOnly` asks for after-first-unlock, this-device-only
    // accessibility where the backend has such a notion.
    virtual qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) = 0;
    // Deletes every item matching `query`.
    virtual qint32 deleteItems(const SecretQuery &query) = 0;
};

} // namespace halvern
