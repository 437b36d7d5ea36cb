/*
 * Reads and writes the server list, split between a JSON array in the preferences and secrets in
 * the keychain. Every read of the list goes through readDocument(), which sorts elements into
 * decoded configs and raw ones that later saves write back. Saving works in a fixed order: first
 * the arguments items, then the items of servers that left the list, and the preference last, so a
 * refused arguments write returns before the list is touched. Loading reverses the split and saves
 * once itself when it meets arguments still stored inline.
 */
#include "mcp/config/MCPServerStore.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/json/OutsideJson.h"

#include <QSet>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace halvern::mcpstore {

namespace {

// The stored document split into the elements this version reads and those it cannot
// (a newer transport, a damaged entry), which are carried along unchanged.
struct StoredDocument {
    QList<MCPServerConfig> configs;
    std::vector<nlohmann::json> unreadable;
    // Set when a decoded element carried a non-empty arguments array, which makes
    // loadServerConfigs() save the list.
    bool hadInlineArguments = false;
};

std::optional<QString> optionalText(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string()) {
        // Only a wrong type clears the flag, a missing key does not. It is never set back to true,
        // so one flag can collect the result of several reads.
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<MCPServerConfig> decodeConfig(const nlohmann::json &element, bool &inlineArguments)
{
    if (!element.is_object())
        return std::nullopt;
    bool ok = true;
    const std::optional<QString> id = optionalText(element, "id", ok);
    const std::optional<QString> name = optionalText(element, "name", ok);
    const std::optional<QString> transport = optionalText(element, "transport", ok);
    const std::optional<QString> command = optionalText(element, "command", ok);
    const std::optional<QString> url = optionalText(element, "url", ok);
    if (!ok || !id || !name)
        return std::nullopt;
    MCPServerConfig config;
    config.id = QUuid::fromString(*id);
    // Malformed id text also ends up here, because QUuid::fromString() returns a null id for it.
    if (config.id.isNull())
        return std::nullopt;
    config.name = *name;
    // A missing transport counts as stdio, while an unknown name makes the whole element
    // unreadable, so it is carried along instead of being reinterpreted.
    const auto kind = MCPServerConfig::transportNamed(transport.value_or(QStringLiteral("stdio")));
    if (!kind)
        return std::nullopt;
    config.transport = *kind;
    config.command = command.value_or(QString());
    config.url = url.value_or(QString());
    if (const auto it = element.find("isEnabled"); it != element.end()) {
        if (!it->is_boolean())
            return std::nullopt;
        config.isEnabled = it->get<bool>();
    }
    if (const auto it = element.find("arguments"); it != element.end()) {
        if (!it->is_array())
            return std::nullopt;
        for (const nlohmann::json &argument : *it) {
            if (!argument.is_string())
                return std::nullopt;
            config.arguments.append(QString::fromStdString(argument.get<std::string>()));
        }
        inlineArguments = inlineArguments || !config.arguments.isEmpty();
    }
    return config;
}

StoredDocument readDocument()
{
    StoredDocument document;
    const std::optional<QByteArray> data = UserDefaults::standard().data(serversKey);
    if (!data)
        return document;
    const nlohmann::json array = OutsideJson::parse(*data).value_or(nlohmann::json());
    if (!array.is_array())
        return document;
    for (const nlohmann::json &element : array) {
        if (std::optional<MCPServerConfig> config = decodeConfig(element, document.hadInlineArguments))
            document.configs.append(*config);
        else
            document.unreadable.push_back(element);
    }
    return document;
}

nlohmann::json encodeConfig(const MCPServerConfig &config)
{
    // The arguments are left out because they belong in the keychain. Adding them here would also
    // set hadInlineArguments on the next read and trigger another save.
    return { { "id", config.idText().toStdString() },
             { "name", config.name.toStdString() },
             { "transport", MCPServerConfig::transportName(config.transport).toStdString() },
             { "command", config.command.toStdString() },
             { "url", config.url.toStdString() },
             { "isEnabled", config.isEnabled } };
}

QStringList readStringArray(const QString &text)
{
    const nlohmann::json value = OutsideJson::parse(text.toUtf8()).value_or(nlohmann::json());
    QStringList out;
    if (!value.is_array())
        return out;
    for (const nlohmann::json &element : value) {
        // One bad element discards the whole list, since dropping just that one would shift the
        // arguments after it.
        if (!element.is_string())
            return {};
        out.append(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

// A keychain that refuses leaves the old item in place and says so.
std::optional<KeychainError> saveItem(const QString &text, const QString &key)
{
    // save() reports a refusal by throwing while remove() returns it; the catch brings both to the
    // same form for the callers.
    try {
        KeychainStore::save(text, key);
    } catch (const KeychainError &error) {
        return error;
    }
    return std::nullopt;
}

// Deletes the keychain items of a server that leaves the list. When the keychain refuses one,
// what was already deleted is put back, so the server stays whole for the list that keeps it.
std::optional<KeychainError> removeServerItems(const QString &id)
{
    QList<std::pair<QString, QString>> removed;
    for (const QString &item : {argumentsItem(id), environmentItem(id), headersItem(id)}) {
        // The value must be read before the deletion, or there would be nothing to put back. If
        // the headers item is refused after the other two were deleted, those two are saved again.
        const std::optional<QString> value = KeychainStore::readChecked(item);
        if (std::optional<KeychainError> refusal = KeychainStore::remove(item)) {
            for (const auto &[name, text] : removed)
                saveItem(text, name);
            return refusal;
        }
        if (value && !value->isEmpty())
            removed.append({item, *value});
    }
    return std::nullopt;
}

} // namespace

QString argumentsItem(const QString &idText)
{
    return QStringLiteral("mcp.args.") + idText;
}

QString environmentItem(const QString &idText)
{
    return QStringLiteral("mcp.env.") + idText;
}

QString headersItem(const QString &idText)
{
    return QStringLiteral("mcp.headers.") + idText;
}

QList<MCPServerConfig> loadServerConfigs()
{
    StoredDocument document = readDocument();
    for (MCPServerConfig &config : document.configs) {
        // Inline arguments take precedence; the keychain is asked only for servers that have none
        // in the document.
        if (config.arguments.isEmpty())
            config.arguments = readStringArray(KeychainStore::read(argumentsItem(config.idText())));
    }
    // If an arguments item is refused, the stored document keeps its inline arguments and the next
    // load tries again.
    if (document.hadInlineArguments)
        saveServerConfigs(document.configs); // moves the inline arguments into the keychain
    return document.configs;
}

std::optional<KeychainError> storeArguments(const QStringList &arguments, const MCPServerConfig &config)
{
    const QString key = argumentsItem(config.idText());
    if (arguments.isEmpty())
        return KeychainStore::remove(key);
    nlohmann::json array = nlohmann::json::array();
    for (const QString &argument : arguments)
        array.push_back(argument.toStdString());
    return saveItem(QString::fromStdString(array.dump()), key);
}

QStringList storedServerIDs()
{
    QStringList ids;
    for (const MCPServerConfig &config : readDocument().configs)
        ids.append(config.idText());
    return ids;
}

std::optional<KeychainError> saveServerConfigs(const QList<MCPServerConfig> &configs)
{
    // Read before anything is written, as the comparison with the old list decides which keychain
    // items to delete.
    const StoredDocument before = readDocument();
    // A server whose arguments could not be stored would start without them: keep the old list.
    for (const MCPServerConfig &config : configs) {
        if (std::optional<KeychainError> failure = storeArguments(config.arguments, config))
            return failure;
    }

    QSet<QString> kept;
    for (const MCPServerConfig &config : configs)
        kept.insert(config.idText());
    // Entries this version cannot read stay stored, and so do their secrets.
    for (const nlohmann::json &element : before.unreadable) {
        // Upper-cased to match idText(), which the check against the old configs uses.
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            kept.insert(QString::fromStdString(element["id"].get<std::string>()).toUpper());
    }
    // A server whose secrets the keychain would not delete stays listed, in its old place, so
    // that no secret is left behind without a server and no server without its secrets.
    QList<MCPServerConfig> stored = configs;
    std::optional<KeychainError> refusal;
    for (qsizetype index = 0; index < before.configs.size(); ++index) {
        const MCPServerConfig &old = before.configs.at(index);
        const QString id = old.idText();
        if (kept.contains(id))
            continue;
        if (std::optional<KeychainError> failure = removeServerItems(id)) {
            // The old index is capped at the current size. With A, B and C stored, an empty new
            // list and a refusal for C only, index 2 becomes 0. If A and B are refused while C
            // stays, they go in at 0 and 1 and the order A, B, C is restored.
            stored.insert(std::min(index, stored.size()), old);
            // The loop goes on with the remaining servers, but only the first refusal is reported.
            if (!refusal)
                refusal = failure;
        }
    }

    nlohmann::json array = nlohmann::json::array();
    for (const MCPServerConfig &config : stored)
        array.push_back(encodeConfig(config));
    // Unreadable elements go after the readable ones, so they may move to the end of the array.
    for (const nlohmann::json &element : before.unreadable)
        array.push_back(element);
    UserDefaults::standard().setData(serversKey, QByteArray::fromStdString(array.dump()));
    // Unlike the early return for arguments, a refusal returned here comes with a list that has
    // already been written.
    return refusal;
}

std::optional<KeychainError> setKeychainDictionary(const QHash<QString, QString> &map, const QString &key)
{
    if (map.isEmpty())
        return KeychainStore::remove(key);
    nlohmann::json object = nlohmann::json::object();
    // QHash has no fixed order, but nlohmann::json sorts object keys by default, so equal maps
    // give the same text.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    return saveItem(QString::fromStdString(object.dump()), key);
}

QHash<QString, QString> keychainDictionary(const QString &key)
{
    const nlohmann::json value = OutsideJson::parse(KeychainStore::read(key).toUtf8()).value_or(nlohmann::json());
    QHash<QString, QString> map;
    if (!value.is_object())
        return map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // A single value that is not a string empties the result, so callers do not get a partly
        // filled map.
        if (!it.value().is_string())
            return {};
        map.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return map;
}

} // namespace halvern::mcpstore
