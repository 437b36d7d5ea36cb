/*
 * Fills the service's modules with users and demo data. Users are stored in the account module,
 * and further changes go through its updateUser() callback, which receives the stored user by
 * reference.
 */
#include "ServiceFake.h"

#include <QByteArray>

namespace halvern::fakes {

namespace {
// A 4 × 4 PNG in the brand's teal, so the account picture shows something.
const char avatarPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGOQmtcPRwzEcQAMYhRxQVsNpwAAAABJRU5ErkJggg==";
} // namespace

ServiceFake::ServiceFake(const FakeTlsIdentity &tls) : m_core(tls) {}

int64_t ServiceFake::addUser(const std::string &username, const std::string &password, int64_t quota)
{
    ServiceUser user;
    user.username = username;
    user.password = password;
    user.email = username + "@example.com";
    user.quota = quota;
    const int64_t id = m_account.addUser(std::move(user));
    // The key is added in a second step because its id derives from the user id, known only after
    // the insert. User 3 gets key id 301, and defaultTokenId must name that same id.
    m_account.updateUser(id, [id](ServiceUser &u) {
        u.keys.push_back({id * 100 + 1, "key-" + u.username + "-" + std::to_string(id), true, 1});
        u.defaultTokenId = id * 100 + 1;
    });
    return id;
}

// Returns an empty string if the user is unknown or has no default key.
std::string ServiceFake::defaultKeyOf(int64_t userId) const
{
    const auto user = m_account.user(userId);
    if (user)
        for (const ServiceKey &key : user->keys)
            if (key.isDefault)
                return "sk-" + key.key;
    return {};
}

void ServiceFake::seedDemoWorld()
{
    const int64_t id = addUser(demoUser, demoPassword, 2500000);
    m_account.updateUser(id, [](ServiceUser &user) {
        const QByteArray png = QByteArray::fromBase64(avatarPng);
        // The length is passed explicitly because PNG data contains zero bytes.
        user.avatar = std::string(png.constData(), size_t(png.size()));
    });
    // Google sign-in through the fake's own authorization page, which answers at once.
    m_oauth.enableGoogle();
    m_roleplay.seedDemo();
}

} // namespace halvern::fakes
