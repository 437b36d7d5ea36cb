#pragma once

#include "platform/keychain/MemorySecretBackend.h"

#include <optional>

namespace halvern::test {

// A keychain backend over memory whose deletions can be refused, as a locked or read-only
// Secret Service refuses them.
// Deletes answer `deleteStatus` while it is set (and delete nothing), only those of the item
// `refusedItem` when that is given; everything else goes to the memory backend.
class RefusableDeletes final : public SecretBackend {
public:
    explicit RefusableDeletes(MemorySecretBackend &memory) : m_memory(memory) {}
    Lookup copyMatching(const SecretQuery &query) override { return m_memory.copyMatching(query); }
    qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) override
    {
        return m_memory.add(query, data, thisDeviceOnly);
    }
    qint32 deleteItems(const SecretQuery &query) override
    {
        if (deleteStatus && (refusedItem.isEmpty() || refusedItem == query.account))
            return *deleteStatus;
        return m_memory.deleteItems(query);
    }
    std::optional<qint32> deleteStatus;
    QString refusedItem;

private:
    MemorySecretBackend &m_memory;
};

} // namespace halvern::test
