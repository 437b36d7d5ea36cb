#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace halvern {

// One of the user's own MCP servers. The parts that may carry secrets (arguments, environment,
// headers) are kept in the keychain, never in the preferences.
struct MCPServerConfig {
    enum class Transport { stdio, http };

    QUuid id;
    QString name;
    Transport transport = Transport::stdio;
    QString command;
    QStringList arguments;
    QString url;
    bool isEnabled = true;

    bool operator==(const MCPServerConfig &other) const = default;

    // The upper-case 8-4-4-4-12 text of `id`: the entry id and the suffix of the keychain items.
    QString idText() const;
    // The one-line target: the URL as stored for http, else command and arguments joined by spaces.
    QString summary() const;

    static QString transportName(Transport transport);
    static std::optional<Transport> transportNamed(const QString &name);
};

size_t qHash(const MCPServerConfig &config, size_t seed = 0);

// The canonical text of a server id.
QString canonicalIDText(const QUuid &id);

} // namespace halvern
