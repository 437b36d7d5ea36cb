#include "TestRegistry.h"

#include "model/keychain/KeychainStore.h"
#include "platform/keychain/LibsecretBackend.h"

#include <QDirIterator>
#include <QTest>

using namespace halvern;

// Round trips through the desktop's real Secret Service (gnome-keyring in the test run's private
// D-Bus session), and the refusal when no service is there.
class SecretServiceTest : public QObject {
    Q_OBJECT

    static bool serviceAvailable()
    {
        LibsecretBackend probe;
        return probe.copyMatching({"Osterby.HalvernAI.ProviderKeys", "probe", true}).status != SecretStatus::notAvailable;
    }

private slots:
    void roundTrip()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !serviceAvailable())
            QSKIP("No Secret Service in this session: the keychain round trip needs gnome-keyring (tools/test starts one)");
        const QString key = "test.roundtrip." + QString::number(QCoreApplication::applicationPid());
        KeychainStore::save("sk-ünïcode-1", key);
        KeychainStore::setBackend(nullptr); // fresh cache, real backend
        QCOMPARE(KeychainStore::read(key), QString("sk-ünïcode-1"));
        KeychainStore::save("sk-2", key);
        KeychainStore::setBackend(nullptr);
        QCOMPARE(KeychainStore::read(key), QString("sk-2"));
        KeychainStore::remove(key);
        KeychainStore::setBackend(nullptr);
        QCOMPARE(KeychainStore::read(key), QString());
    }
};

HALVERN_TEST(SecretServiceTest)

// Runs in its own process, so libsecret has not connected to a working bus before.
class NoSecretServiceTest : public QObject {
    Q_OBJECT
private slots:
    void noServiceRefusesAndWritesNothing()
    {
        // A bus address nobody listens on: every call fails quickly.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvern-test-bus");
        KeychainStore::setBackend(nullptr);
        const QString secret = "sk-never-in-clear-0123456789";
        QVERIFY_THROWS_EXCEPTION(KeychainError, KeychainStore::save(secret, "provider-x"));
        QCOMPARE(KeychainStore::read("provider-x"), QString());
        const QString home = qEnvironmentVariable("HOME");
        for (const QString &root : {home, qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                                    qEnvironmentVariable("XDG_CACHE_HOME")}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
            }
        }
    }
};

HALVERN_TEST(NoSecretServiceTest)
#include "SecretServiceTest.moc"
