#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <mutex>
#include <optional>

namespace halvern::AccountService {

// The cookies of the maker's service, and only its: the HTTP layer keeps none, so service
// requests read their Cookie field from here and store what the answers set. Matching follows
// the cookie rules (host, path, expiry; Secure cookies only over https). The refresh cookie
// lives here. Thread-safe.
class ServiceCookieJar {
public:
    static ServiceCookieJar &shared();

    // The Cookie field for a request to `url`; empty when nothing matches.
    QByteArray cookieHeaderFor(const QUrl &url) const;
    // Stores the cookies of an answer's Set-Cookie fields, as the cookie rules allow for `url`.
    void storeFromAnswer(const QList<QByteArray> &setCookieFields, const QUrl &url);

    // The value of the first cookie named `name` that a request to `url` would carry.
    std::optional<QByteArray> value(const QByteArray &name, const QUrl &url) const;
    // Puts `cookie` in as it is (domain, path and expiry already set); false when refused.
    bool insert(const QNetworkCookie &cookie);
    // Forgets every cookie named `name`.
    void removeAll(const QByteArray &name);
    void clear();

private:
    class Jar : public QNetworkCookieJar {
    public:
        using QNetworkCookieJar::allCookies;
        using QNetworkCookieJar::insertCookie;
        using QNetworkCookieJar::setAllCookies;
    };

    mutable std::mutex m_lock;
    Jar m_jar;
};

} // namespace halvern::AccountService
