/*
 * Holds a process-wide table from https origin to extra certificate authorities, filled by add and
 * read by configurationFor. Both reduce the URL to the same key with httpsOrigin and take the same
 * mutex around the table.
 */
#include "platform/net/OriginTrust.h"

#include <QMutex>

#include <map>
#include <utility>

namespace halvern::OriginTrust {

namespace {

using Origin = std::pair<QString, int>; // lower-case host, port

std::optional<Origin> httpsOrigin(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    return Origin{url.host().toLower(), url.port(443)};
}

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

std::map<Origin, QList<QSslCertificate>> &trusted()
{
    static std::map<Origin, QList<QSslCertificate>> table;
    return table;
}

} // namespace

void add(const QUrl &url, const QList<QSslCertificate> &authorities)
{
    const auto origin = httpsOrigin(url);
    if (!origin)
        return;
    QMutexLocker locker(&lock());
    QList<QSslCertificate> &list = trusted()[*origin];
    // Adding the same authority again for an origin leaves its list unchanged.
    for (const QSslCertificate &authority : authorities)
        if (!list.contains(authority))
            list << authority;
}

std::optional<QSslConfiguration> configurationFor(const QUrl &url, const QSslConfiguration &base)
{
    const auto origin = httpsOrigin(url);
    if (!origin)
        return std::nullopt;
    QList<QSslCertificate> authorities;
    {
        QMutexLocker locker(&lock());
        const auto it = trusted().find(*origin);
        if (it == trusted().end())
            return std::nullopt;
        // Copied under the lock, so the configuration can be built after the lock is released.
        authorities = it->second;
    }
    QSslConfiguration configuration = base;
    configuration.addCaCertificates(authorities);
    return configuration;
}

} // namespace halvern::OriginTrust
