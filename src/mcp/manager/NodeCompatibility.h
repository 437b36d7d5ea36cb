#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace halvern::nodecompat {

// Node 18 (Debian 12's) puts Web Crypto on the global object only behind a flag, and servers
// built with the MCP SDK call `crypto.randomUUID()` for every HTTP session. Node 19 and later
// have it by default, so the flag is added only for 18.
inline const QString webCryptoFlag = QStringLiteral("--experimental-global-webcrypto");

// `environment` with NODE_OPTIONS extended by the flags the Node of `nodeMajor` needs to run
// MCP servers; unchanged for other versions, an unknown one, or options that already decide it.
QHash<QString, QString> environmentFor(QHash<QString, QString> environment, std::optional<int> nodeMajor);

} // namespace halvern::nodecompat
