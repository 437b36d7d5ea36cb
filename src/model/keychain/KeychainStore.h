#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

#include <optional>

namespace halvern {

class SecretBackend;

// The keychain refused to store a secret; carries the backend's status.
class KeychainError : public LocalizedError {
public:
    explicit KeychainError(qint32 status) : m_status(status) {}
    qint32 status() const { return m_status; }
    // The "keychain.error.format" text with the status.
    QString localizedDescription() const override;

private:
    qint32 m_status;
};

// Secrets (API keys, tokens, MCP arguments, environment and headers) by item name, with a
// process-wide cache. Items live in the desktop's Secret Service under the service
// "Osterby.HalvernAI.ProviderKeys"; nothing is ever written anywhere else.
class KeychainStore {
public:
    // The value under `key`, or "" when there is none or it cannot be read. Never fails.
    static QString read(const QString &key);
    // The same, but nothing when the keychain could not answer (locked, no Secret Service, a
    // value that is not text): "no key" and "could not read" stay apart.
    static std::optional<QString> readChecked(const QString &key);
    // Stores `value` under `key`, replacing any earlier value in one step.
    // Throws KeychainError when the keychain refuses; the old value then stays.
    static void save(const QString &value, const QString &key);
    // Removes the item from the cache and the keychain; absent items are no error. A keychain
    // that refuses the deletion is reported: the item may then still be there, and the next
    // read asks the keychain again.
    static std::optional<KeychainError> remove(const QString &key);

    // The backend every call goes through (the Secret Service unless replaced). Replacing it
    // also empties the cache and resets the data-protection flag; for tests.
    static void setBackend(SecretBackend *backend);
    static SecretBackend &backend();
};

} // namespace halvern
