#include "agent/web/WebFetchTool.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace halvern {

namespace {

bool parseIPv6(const QString &text, std::uint8_t bytes[16])
{
    const QByteArray latin = text.toLatin1();
    in6_addr address {};
    if (text.contains(QChar(0)) || inet_pton(AF_INET6, latin.constData(), &address) != 1)
        return false;
    std::memcpy(bytes, address.s6_addr, 16);
    return true;
}

} // namespace

bool WebFetchTool::isLocalIPv4(std::uint8_t a, std::uint8_t b)
{
    return a == 0 || a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254)
        || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || a >= 224;
}

bool WebFetchTool::isLocalIPv6(const std::uint8_t bytes[16])
{
    const auto zeroUpTo = [bytes](int end) {
        for (int i = 0; i < end; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    };
    if (bytes[0] == 0xFE && bytes[1] >= 0x80) // fe80::/10 link-local and the old fec0::/10 site-local
        return true;
    if (bytes[0] == 0xFC || bytes[0] == 0xFD || bytes[0] == 0xFF) // unique-local, multicast
        return true;
    if (zeroUpTo(15) && (bytes[15] == 0 || bytes[15] == 1)) // :: and ::1
        return true;
    // Forms that carry an IPv4 address, which the stack may deliver to that address:
    if (zeroUpTo(10) && bytes[10] == 0xFF && bytes[11] == 0xFF) // ::ffff:a.b.c.d (mapped)
        return isLocalIPv4(bytes[12], bytes[13]);
    if (zeroUpTo(12)) // ::a.b.c.d (compatible)
        return isLocalIPv4(bytes[12], bytes[13]);
    static const std::uint8_t nat64[12] = { 0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0 };
    if (std::memcmp(bytes, nat64, 12) == 0) // 64:ff9b::a.b.c.d
        return isLocalIPv4(bytes[12], bytes[13]);
    if (bytes[0] == 0x20 && bytes[1] == 0x02) // 2002:aabb:ccdd::/48 (6to4)
        return isLocalIPv4(bytes[2], bytes[3]);
    return false;
}

bool WebFetchTool::isLocalOrPrivateHost(const QString &host)
{
    QString name = host.toLower();
    while (name.startsWith(QLatin1Char('[')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char(']')))
        name.chop(1);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name == QLatin1String("localhost"))
        return true;
    for (const char *suffix : { ".localhost", ".local", ".internal", ".lan" }) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    // inet_aton also takes the shortened and purely numeric forms ("0x7f.1", "2130706433").
    const QByteArray latin = name.toLatin1();
    in_addr v4 {};
    if (!name.contains(QChar(0)) && inet_aton(latin.constData(), &v4) != 0) {
        const auto *octets = reinterpret_cast<const std::uint8_t *>(&v4.s_addr);
        return isLocalIPv4(octets[0], octets[1]);
    }
    std::uint8_t bytes[16];
    if (parseIPv6(name, bytes))
        return isLocalIPv6(bytes);
    // A zone index ("fe80::1%eth0") only belongs to link-local addresses, and no host name
    // holds "%" or ":": such a host is refused rather than judged as a name.
    if (name.contains(QLatin1Char('%')) || name.contains(QLatin1Char(':')))
        return true;
    return !name.contains(QLatin1Char('.'));
}

bool WebFetchTool::isAllowedRedirect(const QUrl &from, const QUrl &to)
{
    if (!to.isValid())
        return false;
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString target = to.host().toLower();
    const QString origin = from.host().toLower();
    return !target.isEmpty() && !isLocalOrPrivateHost(target) && !origin.isEmpty() && target == origin;
}

} // namespace halvern
