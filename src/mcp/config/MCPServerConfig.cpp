/*
 * Gives a server entry its text forms, for its id, its transport and its one-line target, and a
 * hash over its values.
 */
#include "mcp/config/MCPServerConfig.h"

namespace halvern {

// QUuid writes lower-case hex digits, so the upper-casing is what makes ids comparable as plain
// strings.
QString canonicalIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString MCPServerConfig::idText() const
{
    return canonicalIDText(id);
}

QString MCPServerConfig::summary() const
{
    if (transport == Transport::http)
        return url;
    QStringList parts{ command };
    parts.append(arguments);
    return parts.join(QLatin1Char(' '));
}

QString MCPServerConfig::transportName(Transport transport)
{
    return transport == Transport::http ? QStringLiteral("http") : QStringLiteral("stdio");
}

std::optional<MCPServerConfig::Transport> MCPServerConfig::transportNamed(const QString &name)
{
    if (name == QLatin1String("stdio"))
        return Transport::stdio;
    if (name == QLatin1String("http"))
        return Transport::http;
    return std::nullopt;
}

// Covers the same seven fields as the defaulted operator==, so equal configs hash alike.
size_t qHash(const MCPServerConfig &config, size_t seed)
{
    return qHashMulti(seed, config.id, config.name, int(config.transport), config.command, config.arguments, config.url,
                      config.isEnabled);
}

} // namespace halvern
