/*
 * Moves the refresh cookie between the live jar and the keychain and trades it for a new access
 * token. refreshAccessToken first restores the saved cookie, because request() takes its Cookie
 * field from the jar. An answer may put a new cookie in the jar, and it reaches the keychain only
 * when persistRefreshCookie is called.
 */
#include "account/RefreshCookie.h"

#include "account/ServiceCookieJar.h"
#include "account/ServiceRequest.h"
#include "model/account/AccountError.h"
#include "model/account/AccountService.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"

#include <QDateTime>
#include <QNetworkCookie>

namespace halvern::AccountService {

namespace {
const QByteArray cookieName = QByteArrayLiteral("new_api_refresh");
constexpr qint64 restoredCookieLifetime = 2592000; // 30 days, in seconds
} // namespace

QUrl refreshURL()
{
    return routeURL(QStringLiteral("api/user/auth/refresh"));
}

void restoreRefreshCookie()
{
    ServiceCookieJar &jar = ServiceCookieJar::shared();
    // The live cookie wins, since an answer may have replaced it after the saved value was
    // written.
    if (jar.value(cookieName, refreshURL()))
        return;
    const QString host = serviceBaseURL().host();
    const QString saved = KeychainStore::read(AccountStore::refreshCookieKey);
    if (host.isEmpty() || saved.isEmpty())
        return;
    // The keychain holds only the value, so the attributes the jar matches on are set anew here.
    QNetworkCookie cookie(cookieName, saved.toUtf8());
    // Without a leading dot the domain matches this host only, not its subdomains.
    cookie.setDomain(host);
    // This must stay a parent of the path in refreshURL(), or neither the lookup above nor the
    // refresh request would find the cookie.
    cookie.setPath(QStringLiteral("/api/user/auth"));
    cookie.setSecure(true);
    // The 30 days count from this restore, not from when the service issued the cookie.
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(restoredCookieLifetime));
    jar.insert(cookie);
}

void persistRefreshCookie()
{
    const auto value = ServiceCookieJar::shared().value(cookieName, refreshURL());
    if (!value || value->isEmpty())
        return;
    try {
        KeychainStore::save(QString::fromUtf8(*value), AccountStore::refreshCookieKey);
    } catch (const std::exception &) {
        // The live cookie still serves this run; the next launch signs in again.
    }
}

void dropLiveRefreshCookie()
{
    ServiceCookieJar::shared().removeAll(cookieName);
}

QCoro::Task<QString> refreshAccessToken()
{
    restoreRefreshCookie();
    Request call{.path = QStringLiteral("api/user/auth/refresh"),
                 .method = QByteArray("POST"),
                 .rawBody = QByteArray()};
    const nlohmann::json data = co_await request(std::move(call));
    const auto token = data.find("access_token");
    if (token == data.end() || !token->is_string() || token->get_ref<const std::string &>().empty())
        throw AccountError::unauthorized(QStringLiteral("unauthorized"));
    co_return QString::fromStdString(token->get<std::string>());
}

} // namespace halvern::AccountService
