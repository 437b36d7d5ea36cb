/*
 * Wraps Qt's cookie jar in a lock and turns its contents into Cookie fields and back. request()
 * asks for the header before sending and hands the Set-Cookie fields back afterwards, while the
 * refresh-cookie code reads, inserts and removes single cookies by name. Each access to the jar
 * happens under m_lock.
 */
#include "account/ServiceCookieJar.h"

namespace halvern::AccountService {

ServiceCookieJar &ServiceCookieJar::shared()
{
    // Allocated once and not deleted, so code that still runs during static destruction can use
    // it.
    static ServiceCookieJar *jar = new ServiceCookieJar;
    return *jar;
}

QByteArray ServiceCookieJar::cookieHeaderFor(const QUrl &url) const
{
    std::lock_guard lock(m_lock);
    QByteArray field;
    // Two matching cookies a=1 and b=2 give "a=1; b=2".
    for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(url)) {
        if (!field.isEmpty())
            field += "; ";
        field += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return field;
}

void ServiceCookieJar::storeFromAnswer(const QList<QByteArray> &setCookieFields, const QUrl &url)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray &field : setCookieFields)
        cookies += QNetworkCookie::parseCookies(field);
    if (cookies.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    // Checks domain and path against the URL, fills in host-only domains and default paths,
    // and drops cookies whose expiry lies in the past (a deletion).
    m_jar.setCookiesFromUrl(cookies, url);
}

std::optional<QByteArray> ServiceCookieJar::value(const QByteArray &name, const QUrl &url) const
{
    std::lock_guard lock(m_lock);
    for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(url))
        if (cookie.name() == name)
            return cookie.value();
    return std::nullopt;
}

bool ServiceCookieJar::insert(const QNetworkCookie &cookie)
{
    std::lock_guard lock(m_lock);
    return m_jar.insertCookie(cookie);
}

void ServiceCookieJar::removeAll(const QByteArray &name)
{
    std::lock_guard lock(m_lock);
    // Reading, filtering and writing back share one lock, so a cookie stored by another thread in
    // between cannot be lost. The name alone decides, whatever the domain or path.
    QList<QNetworkCookie> kept = m_jar.allCookies();
    kept.removeIf([&](const QNetworkCookie &cookie) { return cookie.name() == name; });
    m_jar.setAllCookies(kept);
}

void ServiceCookieJar::clear()
{
    std::lock_guard lock(m_lock);
    m_jar.setAllCookies({});
}

} // namespace halvern::AccountService
