/*
 * Reads, writes and deletes secrets through a replaceable backend, with a cache in front. Two
 * places can hold an item, the data-protection keychain and the legacy one, and a flag in the
 * shared state tells which is current. The flag starts set and is cleared, until the backend is
 * replaced, once a lookup or save answers missingEntitlement. Reads try the cache, then the
 * current keychain, then the legacy one, and move what they find there. The public methods take
 * the lock; the helpers that are handed the state expect it to be held.
 */
#include "model/keychain/KeychainStore.h"

#include "platform/i18n/Localization.h"
#include "platform/keychain/LibsecretBackend.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QStringDecoder>

#include <memory>

namespace halvern {

namespace {

const QString kService = QStringLiteral("Osterby.HalvernAI.ProviderKeys");

// Process-wide state; one lock is held for the whole of each operation, so the cache and the
// flag stay consistent when callers come from several threads.
struct State {
    QRecursiveMutex mutex;
    // An empty string can also record a confirmed absence, so repeated reads of an unset key do
    // not reach the backend.
    QHash<QString, QString> cache;
    bool useDataProtectionKeychain = true;
    SecretBackend *backend = nullptr;
    std::unique_ptr<SecretBackend> ownedBackend;
};

State &state()
{
    static State s;
    return s;
}

SecretBackend &backendLocked(State &s)
{
    if (!s.backend) {
        s.ownedBackend = std::make_unique<LibsecretBackend>();
        s.backend = s.ownedBackend.get();
    }
    return *s.backend;
}

SecretQuery baseQuery(State &s, const QString &key, bool legacy)
{
    // The last field picks the data-protection keychain; once the flag is cleared, both values of
    // `legacy` give the same query.
    return {kService, key, !legacy && s.useDataProtectionKeychain};
}

struct CopyResult {
    std::optional<QString> value;
    qint32 status;
};

CopyResult copyString(State &s, const SecretQuery &query)
{
    const auto lookup = backendLocked(s).copyMatching(query);
    if (lookup.status != SecretStatus::success) {
        // Clearing the flag here redirects later queries, and readChecked looks at it again to
        // learn what happened.
        if (lookup.status == SecretStatus::missingEntitlement)
            s.useDataProtectionKeychain = false;
        return {std::nullopt, lookup.status};
    }
    if (!lookup.data)
        return {std::nullopt, SecretStatus::decode};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*lookup.data);
    if (decoder.hasError())
        return {std::nullopt, SecretStatus::decode};
    return {text, SecretStatus::success};
}

void saveLocked(State &s, const QString &value, const QString &key)
{
    const SecretQuery query = baseQuery(s, key, false);
    // One replacing add: a refused save leaves the earlier secret in the keychain, so the
    // cache (which keeps the earlier value too) never reports a secret that is gone.
    const qint32 status = backendLocked(s).add(query, value.toUtf8(), s.useDataProtectionKeychain);
    if (status == SecretStatus::success) {
        s.cache.insert(key, value);
        return;
    }
    if (status == SecretStatus::missingEntitlement && s.useDataProtectionKeychain) {
        s.useDataProtectionKeychain = false;
        // The second attempt goes to the legacy keychain. With the flag now cleared this branch
        // cannot be taken again, so the recursion ends after one step.
        saveLocked(s, value, key);
        return;
    }
    throw KeychainError(status);
}

} // namespace

QString KeychainError::localizedDescription() const
{
    return localizedFormat(QStringLiteral("keychain.error.format"), {m_status});
}

std::optional<QString> KeychainStore::readChecked(const QString &key)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd())
        return *it;

    // copyString may clear the flag, so its earlier value is needed to know which keychain the
    // first lookup asked.
    const bool protectedAtStart = s.useDataProtectionKeychain;
    const CopyResult first = copyString(s, baseQuery(s, key, false));
    if (first.value) {
        s.cache.insert(key, *first.value);
        return *first.value;
    }
    // The first lookup already was the legacy one, so there is nowhere else to look.
    if (!protectedAtStart) {
        if (first.status != SecretStatus::itemNotFound)
            return std::nullopt;
        s.cache.insert(key, QString());
        return QString();
    }

    const CopyResult legacy = copyString(s, baseQuery(s, key, true));
    if (s.useDataProtectionKeychain) {
        if (legacy.value) {
            // Move the item out of the legacy keychain; the value is returned either way.
            bool moved = false;
            try {
                saveLocked(s, *legacy.value, key);
                moved = true;
            } catch (const KeychainError &) {
            }
            // saveLocked may have fallen back to the legacy keychain and cleared the flag;
            // deleting there would then remove the copy just saved.
            if (moved && s.useDataProtectionKeychain)
                backendLocked(s).deleteItems(baseQuery(s, key, true));
            s.cache.insert(key, *legacy.value);
            return *legacy.value;
        }
        // Absence counts only when both keychains answer itemNotFound; another status, such as a
        // decode failure, must not be cached as "no key".
        if (first.status != SecretStatus::itemNotFound || legacy.status != SecretStatus::itemNotFound)
            return std::nullopt;
        s.cache.insert(key, QString());
        return QString();
    }
    // The first lookup found the data-protection keychain unavailable.
    if (legacy.value) {
        s.cache.insert(key, *legacy.value);
        return *legacy.value;
    }
    if (legacy.status != SecretStatus::itemNotFound)
        return std::nullopt;
    s.cache.insert(key, QString());
    return QString();
}

QString KeychainStore::read(const QString &key)
{
    return readChecked(key).value_or(QString());
}

void KeychainStore::save(const QString &value, const QString &key)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    saveLocked(s, value, key);
}

std::optional<KeychainError> KeychainStore::remove(const QString &key)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.cache.remove(key);
    const bool bothKeychains = s.useDataProtectionKeychain;
    const qint32 current = backendLocked(s).deleteItems(baseQuery(s, key, false));
    // Without the data-protection keychain the legacy one below holds the item.
    const bool currentRefused = current != SecretStatus::success && current != SecretStatus::itemNotFound &&
                                !(bothKeychains && current == SecretStatus::missingEntitlement);
    std::optional<KeychainError> refusal;
    if (currentRefused)
        refusal = KeychainError(current);
    if (bothKeychains) {
        // The legacy item is deleted even after a refusal above; otherwise a later read could find
        // it and move it back.
        const qint32 legacy = backendLocked(s).deleteItems(baseQuery(s, key, true));
        if (!refusal && legacy != SecretStatus::success && legacy != SecretStatus::itemNotFound)
            refusal = KeychainError(legacy);
    }
    return refusal;
}

void KeychainStore::setBackend(SecretBackend *backend)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Cached values and the flag describe the previous backend, so they go with it. A null backend
    // makes the next call use a LibsecretBackend.
    s.backend = backend;
    s.cache.clear();
    s.useDataProtectionKeychain = true;
}

SecretBackend &KeychainStore::backend()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return backendLocked(s);
}

} // namespace halvern
