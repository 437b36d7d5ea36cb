#include "TestRegistry.h"

#include "app/root/LaunchWarmUp.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace halvern;

namespace {

// A keyring that takes a fifth of a second for every answer, as a slow one over D-Bus does.
class SlowBackend final : public SecretBackend {
public:
    MemorySecretBackend memory;
    std::atomic<int> answered = 0;

    Lookup copyMatching(const SecretQuery &query) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Lookup lookup = memory.copyMatching(query);
        ++answered;
        return lookup;
    }
    qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) override
    {
        return memory.add(query, data, thisDeviceOnly);
    }
    qint32 deleteItems(const SecretQuery &query) override { return memory.deleteItems(query); }
};

} // namespace

// The launch asks the keyring whether an account is signed in while the window's QML loads, so
// the account state the first frame needs is made without waiting for the keyring.
class LaunchWarmUpTest : public QObject {
    Q_OBJECT
private slots:
    void theSessionTokenIsReadBeforeTheWindowAsks()
    {
        SlowBackend keyring;
        KeychainStore::setBackend(&keyring);
        KeychainStore::save(QStringLiteral("token-1"), AccountStore::accessTokenKey);
        KeychainStore::setBackend(&keyring); // empties the cache: the next read asks the keyring
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        defaults.setString(AccountStore::usernameKey, QStringLiteral("ada"));

        warmUpForFirstFrame();
        QTRY_VERIFY_WITH_TIMEOUT(keyring.answered >= 1, 10000);
        QElapsedTimer made;
        made.start();
        AccountStore store(defaults);
        const qint64 waitedMs = made.elapsed();
        KeychainStore::setBackend(nullptr);
        QVERIFY(store.isSignedIn());
        QVERIFY2(waitedMs < 100, qPrintable(QStringLiteral("the account state waited %1 ms").arg(waitedMs)));
    }
};

HALVERN_TEST(LaunchWarmUpTest)
#include "LaunchWarmUpTest.moc"
