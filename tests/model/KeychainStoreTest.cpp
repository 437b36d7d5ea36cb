/*
 * Drives KeychainStore against an in-memory backend that holds a protected and a legacy keychain,
 * and checks lookups, the move from legacy to protected, caching, fallback and error reporting.
 * Tests plant items with seed, whose last argument selects the legacy keychain when true, provoke
 * failures through the backend's status fields, then inspect the stored items or count the calls
 * made. Since the store caches what it reads, an unchanged call count is the proof that no lookup
 * took place.
 */
#include "RefusableDeletes.h"
#include "TestRegistry.h"

#include "model/keychain/KeychainStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QTest>

using namespace halvern;

class KeychainStoreTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MemorySecretBackend> backend;

private slots:
    // Installing a backend also empties the store's cache, so no value passes from one test to the
    // next. The language is pinned because the error texts depend on it.
    void init()
    {
        backend = std::make_unique<MemorySecretBackend>();
        KeychainStore::setBackend(backend.get());
        UserDefaults::standard().setString("app_language", "en");
    }
    // Detaches the store while the backend still exists, as the next init destroys the old one.
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void absentItemIsCachedAsEmpty()
    {
        QCOMPARE(KeychainStore::read("p1"), QString());
        const int lookups = backend->callCount("copy");
        QCOMPARE(lookups, 2); // protected, then legacy
        QCOMPARE(KeychainStore::read("p1"), QString());
        QCOMPARE(backend->callCount("copy"), lookups);
        // Saving must replace the cached absence: the read that follows returns the new value
        // while the lookup count is still 2.
        KeychainStore::save("sk-new", "p1");
        QCOMPARE(KeychainStore::read("p1"), QString("sk-new"));
        QCOMPARE(backend->callCount("copy"), lookups);
    }

    void legacyItemMovesOnFirstRead()
    {
        backend->seed("account.accessToken", "tok", true);
        QCOMPARE(KeychainStore::read("account.accessToken"), QString("tok"));
        const auto moved = backend->item("account.accessToken", false);
        QVERIFY(moved);
        QCOMPARE(moved->data, QByteArray("tok"));
        QVERIFY(moved->thisDeviceOnly);
        QVERIFY(!backend->item("account.accessToken", true));
        // With the log emptied here, the next read shows that a moved value is served from the
        // cache without touching either keychain.
        backend->clearCalls();
        QCOMPARE(KeychainStore::read("account.accessToken"), QString("tok"));
        QVERIFY(backend->calls().isEmpty());
    }

    void failedMoveStillReturnsTheValue()
    {
        backend->seed("k", "legacy-value", true);
        // Makes the add to the protected keychain fail, so the move cannot finish. The read must
        // still deliver the value and must not delete the legacy item, which is the sole copy.
        backend->addStatus = -25299;
        QCOMPARE(KeychainStore::read("k"), QString("legacy-value"));
        QVERIFY(backend->item("k", true)); // the legacy item stays
        QCOMPARE(KeychainStore::read("k"), QString("legacy-value"));
    }

    void missingEntitlementFallsBackToLegacy()
    {
        backend->missingEntitlement = true;
        backend->seed("a", "legacy-a", true);
        QCOMPARE(KeychainStore::read("a"), QString("legacy-a"));
        QVERIFY(!backend->item("a", false)); // no move without the entitlement
        backend->clearCalls();
        KeychainStore::save("v", "b");
        const auto saved = backend->item("b", true);
        QVERIFY(saved);
        QVERIFY(!saved->thisDeviceOnly);
        // The read of "a" already met the missing entitlement, and the store remembers it: neither
        // the save nor its lookups may try the protected keychain again.
        for (const auto &call : backend->calls())
            QVERIFY(!call.query.dataProtection);
        backend->clearCalls();
        KeychainStore::remove("b");
        // With the protected keychain ruled out, a single delete call on the legacy one is enough.
        QCOMPARE(backend->callCount("delete"), 1);
    }

    void entitlementErrorOnAddRetriesOnLegacy()
    {
        // Lookups work but the add is refused for the protected keychain.
        backend->addStatus.reset();
        KeychainStore::read("warm"); // flag still on
        // The entitlement disappears after a read that went well, so the save still starts with
        // the protected keychain and has to repeat the add on the legacy one when it is refused.
        backend->missingEntitlement = true;
        KeychainStore::save("value", "key");
        QCOMPARE(backend->item("key", true)->data, QByteArray("value"));
        QCOMPARE(KeychainStore::read("key"), QString("value"));
    }

    void savingTwiceKeepsOneItemWithTheSecondValue()
    {
        KeychainStore::save("one", "mcp.env.X");
        KeychainStore::save("two", "mcp.env.X");
        QCOMPARE(backend->item("mcp.env.X", false)->data, QByteArray("two"));
        KeychainStore::setBackend(backend.get()); // empties the cache
        QCOMPARE(KeychainStore::read("mcp.env.X"), QString("two"));
    }

    void lockedKeychainIsRetriedByTheNextRead()
    {
        backend->seed("k", "secret", false);
        // A locked keychain reads as empty, but that answer must not be cached like a true
        // absence, or the read after the unlock would still return nothing.
        backend->lookupStatus = SecretStatus::interactionNotAllowed;
        QCOMPARE(KeychainStore::read("k"), QString());
        backend->lookupStatus.reset();
        QCOMPARE(KeychainStore::read("k"), QString("secret"));
    }

    void nonUtf8ValueReadsEmptyAndIsNotCached()
    {
        // These three bytes are not valid UTF-8. The read yields an empty string without caching
        // it, so the item seeded next under the same name is found.
        backend->seed("k", QByteArray("\xff\xfe\x80", 3), false);
        QCOMPARE(KeychainStore::read("k"), QString());
        backend->seed("k", "fixed", false);
        QCOMPARE(KeychainStore::read("k"), QString("fixed"));
    }

    void deletingUnknownNameChangesNothing()
    {
        KeychainStore::save("keep", "other");
        KeychainStore::remove("never-stored");
        QCOMPARE(backend->item("other", false)->data, QByteArray("keep"));
    }

    void deleteRemovesBothCopies()
    {
        backend->seed("k", "new", false);
        backend->seed("k", "old", true);
        QCOMPARE(KeychainStore::read("k"), QString("new"));
        // The protected copy wins while both exist. If the legacy one survived the removal, the
        // next read would find it and bring the old secret back.
        KeychainStore::remove("k");
        QVERIFY(!backend->item("k", false));
        QVERIFY(!backend->item("k", true));
        QCOMPARE(KeychainStore::read("k"), QString());
    }

    // A refused deletion is reported with the keychain's status, and the item still there is
    // read again rather than taken as gone; deleting an absent item, or one only the legacy
    // keychain holds without the protected one, reports nothing.
    void refusedDeleteIsReported()
    {
        // Sits in front of the same backend, so items saved through it can still be checked there.
        test::RefusableDeletes refusing(*backend);
        KeychainStore::setBackend(&refusing);
        KeychainStore::save("secret", "k");
        refusing.deleteStatus = SecretStatus::interactionNotAllowed;
        const std::optional<KeychainError> refusal = KeychainStore::remove("k");
        QVERIFY(refusal);
        QCOMPARE(refusal->status(), SecretStatus::interactionNotAllowed);
        QCOMPARE(KeychainStore::read("k"), QString("secret"));

        refusing.deleteStatus.reset();
        QVERIFY(!KeychainStore::remove("k"));
        QCOMPARE(KeychainStore::read("k"), QString());
        QVERIFY(!KeychainStore::remove("never-stored"));

        backend->missingEntitlement = true;
        backend->seed("old", "legacy-value", true);
        QVERIFY(!KeychainStore::remove("old"));
        QVERIFY(!backend->item("old", true));
    }

    void failedSaveThrowsAndKeepsTheOldSecret()
    {
        KeychainStore::save("old-key", "provider-1");
        // The second save fails on its add. The old item must be in place afterwards, so replacing
        // a secret may not lose the former one before the new one is stored.
        backend->addStatus = -25299;
        try {
            KeychainStore::save("new-key", "provider-1");
            QFAIL("expected KeychainError");
        } catch (const KeychainError &error) {
            QCOMPARE(error.status(), -25299);
            QCOMPARE(error.localizedDescription(), QString("Keychain error (status -25299)"));
        }
        backend->addStatus.reset();
        QCOMPARE(backend->item("provider-1", false)->data, QByteArray("old-key"));
        // The cache must not have taken over "new-key" either.
        QCOMPARE(KeychainStore::read("provider-1"), QString("old-key"));
    }

    void errorTextFollowsTheLanguage()
    {
        // The text is looked up in the language set when the error is described, with the status
        // number inserted unchanged.
        UserDefaults::standard().setString("app_language", "fr");
        QCOMPARE(KeychainError(-25291).localizedDescription(), QString("Erreur du trousseau (statut -25291)"));
    }
};

HALVERN_TEST(KeychainStoreTest)
#include "KeychainStoreTest.moc"
