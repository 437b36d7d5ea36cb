#pragma once

#include "service/AccountModule.h"
#include "service/MediaModule.h"
#include "service/ModelModule.h"
#include "service/OAuthModule.h"
#include "service/PortraitModule.h"
#include "service/RoleplayModule.h"
#include "service/RoleplayStreamModule.h"
#include "service/ServiceCore.h"
#include "service/ServiceReplies.h"
#include "service/UsageModule.h"
#include "service/WebModule.h"

namespace halvern::fakes {

// The maker's web service on loopback TLS: the core with every area's module. A test starts one
// in initTestCase (with TestCertificates trusted in its process), points the service address at
// baseUrl() before the address is first read, and calls reset() for a fresh world per test.
// A new area adds a module of its own (a ServiceModule that registers its routes with the core
// and keeps its state under the core's world lock, asking AccountModule for tokens and keys)
// and a member here; the core stays unaware of it.
class ServiceFake {
public:
    explicit ServiceFake(const FakeTlsIdentity &tls);

    ServiceCore &core() { return m_core; }
    AccountModule &account() { return m_account; }
    OAuthModule &oauth() { return m_oauth; }
    UsageModule &usage() { return m_usage; }
    ModelModule &models() { return m_models; }
    WebModule &web() { return m_web; }
    MediaModule &media() { return m_media; }
    RoleplayModule &roleplay() { return m_roleplay; }
    RoleplayStreamModule &story() { return m_story; }
    PortraitModule &portraits() { return m_portraits; }

    QString baseUrl() const { return m_core.baseUrl(); }
    QUrl url(const QString &route) const { return m_core.url(route); }
    void reset() { m_core.reset(); }

    // A user with a password, an enabled default key and `quota`; returns its id.
    int64_t addUser(const std::string &username, const std::string &password, int64_t quota = 5000000);
    // The key of the user's default service key, with its "sk-" prefix.
    std::string defaultKeyOf(int64_t userId) const;

    static constexpr const char *demoUser = "demo";
    static constexpr const char *demoPassword = "demo-password";
    // The world a person signs in to by hand: the demo user with a default key, an avatar and
    // a balance; the standard chat models and priced echo replies; three characters (one built
    // in), a group story and a story-mode story.
    void seedDemoWorld();

private:
    ServiceCore m_core;
    AccountModule m_account{m_core};
    OAuthModule m_oauth{m_core, m_account};
    UsageModule m_usage{m_core, m_account};
    ModelModule m_models{m_core, m_account, m_usage};
    WebModule m_web{m_core};
    MediaModule m_media{m_core, m_account};
    RoleplayModule m_roleplay{m_core, m_account};
    RoleplayStreamModule m_story{m_core, m_account, m_roleplay};
    PortraitModule m_portraits{m_core, m_account};
};

} // namespace halvern::fakes
