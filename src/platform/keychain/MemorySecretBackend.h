#pragma once

#include "platform/keychain/SecretBackend.h"

#include <QHash>
#include <QList>
#include <QMutex>

namespace halvern {

// An in-memory secret store for tests, with a protected and a legacy namespace and scripted
// failures, recording every call.
class MemorySecretBackend final : public SecretBackend {
public:
    struct Item {
        QByteArray data;
        bool thisDeviceOnly = false;
    };
    struct Call {
        QString operation; // "copy", "add", "delete"
        SecretQuery query;
    };

    Lookup copyMatching(const SecretQuery &query) override;
    qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) override;
    qint32 deleteItems(const SecretQuery &query) override;

    // Puts an item in place without recording a call.
    void seed(const QString &account, const QByteArray &data, bool legacy);
    std::optional<Item> item(const QString &account, bool legacy) const;

    // Every protected-namespace call answers missingEntitlement, as in a process without it.
    bool missingEntitlement = false;
    // Lookups answer this status while set (a locked store: interactionNotAllowed).
    std::optional<qint32> lookupStatus;
    // Adds answer this status while set.
    std::optional<qint32> addStatus;

    QList<Call> calls() const;
    int callCount(const QString &operation) const;
    void clearCalls();

private:
    QHash<QString, Item> &space(bool legacy) { return legacy ? m_legacy : m_protected; }
    mutable QMutex m_mutex;
    QHash<QString, Item> m_protected;
    QHash<QString, Item> m_legacy;
    QList<Call> m_calls;
};

} // namespace halvern
