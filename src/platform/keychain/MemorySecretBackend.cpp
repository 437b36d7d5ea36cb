/*
 * Keeps secrets in two hashes keyed by account alone, so the query's service does not tell items
 * apart. The query's dataProtection flag chooses the hash. Each operation takes the mutex, records
 * the call, lets a scripted failure answer first and only then touches the items.
 */
#include "platform/keychain/MemorySecretBackend.h"

namespace halvern {

SecretBackend::Lookup MemorySecretBackend::copyMatching(const SecretQuery &query)
{
    QMutexLocker lock(&m_mutex);
    // Recorded before any failure is decided, so refused calls are counted too.
    m_calls.append({QStringLiteral("copy"), query});
    // Tested ahead of lookupStatus, so it wins when both are set; a legacy query skips it but
    // still meets lookupStatus.
    if (query.dataProtection && missingEntitlement)
        return {SecretStatus::missingEntitlement, std::nullopt};
    if (lookupStatus)
        return {*lookupStatus, std::nullopt};
    // space() asks for "legacy", hence the negation: dataProtection true selects m_protected.
    const auto &items = space(!query.dataProtection);
    auto it = items.constFind(query.account);
    if (it == items.constEnd())
        return {SecretStatus::itemNotFound, std::nullopt};
    return {SecretStatus::success, it->data};
}

qint32 MemorySecretBackend::add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("add"), query});
    if (query.dataProtection && missingEntitlement)
        return SecretStatus::missingEntitlement;
    if (addStatus)
        return *addStatus;
    // Inserting replaces an earlier item of the same account, flag included.
    space(!query.dataProtection).insert(query.account, {data, thisDeviceOnly});
    return SecretStatus::success;
}

qint32 MemorySecretBackend::deleteItems(const SecretQuery &query)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("delete"), query});
    if (query.dataProtection && missingEntitlement)
        return SecretStatus::missingEntitlement;
    return space(!query.dataProtection).remove(query.account) ? SecretStatus::success : SecretStatus::itemNotFound;
}

void MemorySecretBackend::seed(const QString &account, const QByteArray &data, bool legacy)
{
    QMutexLocker lock(&m_mutex);
    space(legacy).insert(account, {data, false});
}

std::optional<MemorySecretBackend::Item> MemorySecretBackend::item(const QString &account, bool legacy) const
{
    QMutexLocker lock(&m_mutex);
    // Chosen by hand because space() is not const and this method is.
    const auto &items = legacy ? m_legacy : m_protected;
    auto it = items.constFind(account);
    if (it == items.constEnd())
        return std::nullopt;
    return *it;
}

QList<MemorySecretBackend::Call> MemorySecretBackend::calls() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy, so calls made later do not alter the caller's list.
    return m_calls;
}

int MemorySecretBackend::callCount(const QString &operation) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const auto &c : m_calls)
        n += c.operation == operation ? 1 : 0;
    return n;
}

void MemorySecretBackend::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    // Forgets the record only; stored items and scripted statuses stay.
    m_calls.clear();
}

} // namespace halvern
