/*
 * Resolves host names to numeric addresses on a worker thread and decides which of them a fetch
 * may reach. The policy has no address ranges of its own: it writes the address as text and asks
 * the host check of WebFetchTool, so both follow one rule.
 */
#include "agent/web/WebAddressPolicy.h"

#include "agent/web/WebFetchTool.h"
#include "platform/async/WorkerPool.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <netdb.h>
#include <sys/socket.h>

namespace halvern {

namespace {

// getaddrinfo with no family preference for stream sockets; every result in its numeric form.
QList<QHostAddress> lookUp(const QString &host)
{
    QString name = host;
    // A bracketed IPv6 literal such as "[::1]" is looked up as "::1".
    while (name.startsWith(QLatin1Char('[')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char(']')))
        name.chop(1);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *results = nullptr;
    const QByteArray ace = name.toUtf8();
    if (getaddrinfo(ace.constData(), nullptr, &hints, &results) != 0 || !results)
        return {};
    QList<QHostAddress> addresses;
    for (const addrinfo *entry = results; entry; entry = entry->ai_next) {
        char text[1025] = {};
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        QString numeric = QString::fromLatin1(text);
        // Cuts a zone index, so "fe80::1%eth0" is stored as "fe80::1" and the duplicate check
        // compares bare addresses.
        numeric.truncate(numeric.indexOf(QLatin1Char('%')) >= 0 ? numeric.indexOf(QLatin1Char('%')) : numeric.size());
        const QHostAddress address(numeric);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    freeaddrinfo(results);
    return addresses;
}

} // namespace

bool WebAddressPolicy::isRefused(const QHostAddress &address) const
{
    return WebFetchTool::isLocalOrPrivateHost(numericHostText(address));
}

QCoro::Task<QList<QHostAddress>> WebHostResolver::resolve(QString host)
{
    // getaddrinfo blocks; it never runs on the caller's thread.
    auto lookup = QtConcurrent::run(&workerPool(), lookUp, host);
    QList<QHostAddress> addresses = co_await lookup;
    co_return addresses;
}

// Works on a copy because clearing the scope id changes the object.
QString numericHostText(const QHostAddress &address)
{
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain.toString();
}

} // namespace halvern
