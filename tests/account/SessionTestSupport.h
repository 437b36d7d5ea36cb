#pragma once

#include "AccountTestSupport.h"

#include "account/AccountSession.h"
#include "account/ServiceCookieJar.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace halvern::test {

// A gate name not used before in this process: the fake keeps opened gates open.
inline std::string uniqueGate(const char *what)
{
    static int serial = 0;
    return std::string(what) + "-" + std::to_string(++serial);
}

// A keychain whose deletes can be made to fail, over the memory backend.
class FlakyDeleteBackend final : public SecretBackend {
public:
    MemorySecretBackend memory;
    int failingDeletes = 0;

    Lookup copyMatching(const SecretQuery &query) override { return memory.copyMatching(query); }
    qint32 add(const SecretQuery &query, const QByteArray &data, bool thisDeviceOnly) override
    {
        return memory.add(query, data, thisDeviceOnly);
    }
    qint32 deleteItems(const SecretQuery &query) override
    {
        if (failingDeletes > 0) {
            --failingDeletes;
            return SecretStatus::interactionNotAllowed;
        }
        return memory.deleteItems(query);
    }
};

// Everything lines below a threshold wrote through Qt's logging while it lives.
class LogCapture {
public:
    LogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    QString text() const { return s_lines.join(u'\n'); }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// A signed-in user of the fake with its session stored as a previous run left it: token and
// refresh cookie in the keychain, name in the defaults; the live cookie jar empty.
struct StoredSession {
    int64_t userID = 0;
    std::string token;
    std::string cookie;
};

// One fresh account world per test: memory keychain, own defaults file, empty cookie jar.
class SessionWorld {
public:
    explicit SessionWorld(fakes::ServiceFake &fake) : fake(fake)
    {
        KeychainStore::setBackend(&keychain);
        AccountService::ServiceCookieJar::shared().clear();
        fake.reset();
    }
    ~SessionWorld()
    {
        session.reset();
        store.reset();
        KeychainStore::setBackend(nullptr);
        AccountService::ServiceCookieJar::shared().clear();
    }

    StoredSession storeSession(const std::string &username = "ada")
    {
        StoredSession stored;
        stored.userID = fake.addUser(username, "pw");
        stored.token = fake.account().issueToken(stored.userID);
        stored.cookie = fake.account().issueRefreshCookie(stored.userID);
        KeychainStore::save(QString::fromStdString(stored.token), AccountStore::accessTokenKey);
        KeychainStore::save(QString::fromStdString(stored.cookie), AccountStore::refreshCookieKey);
        defaults.setString(AccountStore::usernameKey, QString::fromStdString(username));
        return stored;
    }

    // A local sign-out, then `username` (a new user of the fake) signed in the way adopting a
    // sign-in leaves the session: its token and cookie saved, the session moved, the name set.
    StoredSession signInAnother(const std::string &username)
    {
        store->clearSession();
        const StoredSession next = storeSession(username);
        store->raiseSessionGeneration();
        store->setUsername(QString::fromStdString(username));
        return next;
    }

    // The store and its operations as a launch makes them.
    void launch()
    {
        session.reset();
        store = std::make_unique<AccountStore>(defaults, time);
        session = std::make_unique<AccountSession>(*store);
    }

    QString savedToken() const { return KeychainStore::read(AccountStore::accessTokenKey); }
    QString savedCookie() const { return KeychainStore::read(AccountStore::refreshCookieKey); }
    static std::optional<QByteArray> liveCookie()
    {
        return AccountService::ServiceCookieJar::shared().value("new_api_refresh",
                                                               AccountService::routeURL("api/user/auth/refresh"));
    }

    fakes::ServiceFake &fake;
    FlakyDeleteBackend keychain;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ManualTime time{1'700'000'000'000};
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<AccountSession> session;
};

// A launched account world whose sign-ins adopt into an in-memory store; removes the picture a
// sign-in saved.
class AdoptingWorld {
public:
    explicit AdoptingWorld(fakes::ServiceFake &fake) : world(fake), container(ModelContainer::inMemory(storeSchema()))
    {
        world.launch();
        world.session->setContextSource([container = container] { return container->mainContext(); });
    }
    ~AdoptingWorld()
    {
        if (world.store)
            if (const auto path = world.store->avatarFilePath())
                QFile::remove(*path);
    }
    AccountStore &store() { return *world.store; }
    AccountSession &session() { return *world.session; }

    SessionWorld world;
    std::shared_ptr<ModelContainer> container;
};

} // namespace halvern::test
