#pragma once

#include "mcp/config/MCPServerConfig.h"
#include "model/keychain/KeychainStore.h"

#include <QHash>
#include <QList>
#include <QString>

namespace halvern {

// The stored list of the user's MCP servers: the secret-free part as JSON under the preference
// "mcp.servers", arguments, environment and headers in the keychain items "mcp.args.",
// "mcp.env." and "mcp.headers." + the server's id. Reading never fails; a write the keychain
// refuses is reported (the result holds the keychain's error), because these items are the only
// copy of what the user typed. Main thread.
namespace mcpstore {

inline const QString serversKey = QStringLiteral("mcp.servers");
QString argumentsItem(const QString &idText);
QString environmentItem(const QString &idText);
QString headersItem(const QString &idText);

// The stored servers, arguments filled in. Elements that cannot be read are left out (and kept
// in the stored list by later saves); an unreadable document reads as no servers. A document
// that still carries arguments inline is rewritten with them moved to the keychain.
QList<MCPServerConfig> loadServerConfigs();
// Makes `configs` the stored list; the keychain items of servers no longer in it are deleted.
// When an arguments item cannot be written or deleted, the list stays as it was and the error is
// returned. A server whose items the keychain would not delete stays in the stored list with
// them (what was deleted is put back), and the error is returned too.
std::optional<KeychainError> saveServerConfigs(const QList<MCPServerConfig> &configs);
// Writes the arguments item of `config`; an empty list deletes it. Returns the keychain's refusal.
std::optional<KeychainError> storeArguments(const QStringList &arguments, const MCPServerConfig &config);
// The ids of the stored document's readable elements, in order.
QStringList storedServerIDs();

// A string map kept as JSON text in the keychain item `key`; an empty map deletes the item.
// Returns the keychain's refusal of the write or the deletion.
std::optional<KeychainError> setKeychainDictionary(const QHash<QString, QString> &map, const QString &key);
// The map under `key`; empty when missing or not a JSON object of strings.
QHash<QString, QString> keychainDictionary(const QString &key);

} // namespace mcpstore
} // namespace halvern
