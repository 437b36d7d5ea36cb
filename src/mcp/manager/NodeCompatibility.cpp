/*
 * Adds the Web Crypto flag to NODE_OPTIONS, behind any options already set, when the Node major
 * version is 18.
 */
#include "mcp/manager/NodeCompatibility.h"

namespace halvern::nodecompat {

QHash<QString, QString> environmentFor(QHash<QString, QString> environment, std::optional<int> nodeMajor)
{
    // An empty optional also compares unequal to 18, so an unknown version returns here.
    if (nodeMajor != 18)
        return environment;
    const QString key = QStringLiteral("NODE_OPTIONS");
    const QString options = environment.value(key).trimmed();
    // "--no-experimental-global-webcrypto" is the user's own choice; keep it.
    if (options.contains(QStringLiteral("experimental-global-webcrypto")))
        return environment;
    environment.insert(key, options.isEmpty() ? webCryptoFlag : options + u' ' + webCryptoFlag);
    return environment;
}

} // namespace halvern::nodecompat
