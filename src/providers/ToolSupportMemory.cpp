/*
 * Keeps a stored map from an address and model pair to the time that model was found to work only
 * without tools. Both the query and the writer load the whole map through readMemory() and build
 * their key with toolSupportKey(), so they agree on what counts as the same model. The query only
 * ignores expired entries; they are removed when the next entry is written.
 */
#include "providers/ToolSupportMemory.h"

#include <map>

namespace halvern::AIService {

namespace {

using Memory = std::map<QString, QDateTime>;

// Stored as ISO 8601 texts with milliseconds; any entry that is not a date empties the memory.
Memory readMemory(const UserDefaults &defaults)
{
    const auto stored = defaults.dictionary(QString::fromLatin1(toolsUnsupportedKey));
    Memory memory;
    if (!stored || !stored->is_object())
        return memory;
    for (const auto &[key, value] : stored->items()) {
        if (!value.is_string())
            return {};
        const QDateTime date = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
        // Entries already read are dropped as well, so the next write stores only its own entry.
        if (!date.isValid())
            return {};
        memory.emplace(QString::fromStdString(key), date);
    }
    return memory;
}

// The limit is exclusive: at exactly 259,200,000 ms an entry has expired. A stored time later than
// `now` gives a negative age and counts as fresh.
bool isFresh(const QDateTime &stored, const QDateTime &now)
{
    return stored.msecsTo(now) < toolsUnsupportedLifetimeSeconds * 1000;
}

} // namespace

QString toolSupportKey(const QString &baseURL, const QString &modelID)
{
    qsizetype start = 0;
    qsizetype end = baseURL.size();
    const auto trimmable = [](QChar c) { return c == u'/' || c == u' '; };
    while (start < end && trimmable(baseURL[start]))
        ++start;
    while (end > start && trimmable(baseURL[end - 1]))
        --end;
    return baseURL.mid(start, end - start).toLower() + u'|' + modelID;
}

bool isToolsUnsupported(const QString &baseURL, const QString &modelID, const QDateTime &now,
                        const UserDefaults &defaults)
{
    const Memory memory = readMemory(defaults);
    const auto it = memory.find(toolSupportKey(baseURL, modelID));
    return it != memory.end() && isFresh(it->second, now);
}

void rememberToolsUnsupported(const QString &baseURL, const QString &modelID, const QDateTime &now,
                              UserDefaults &defaults)
{
    nlohmann::json stored = nlohmann::json::object();
    for (const auto &[key, date] : readMemory(defaults))
        if (isFresh(date, now))
            stored[key.toStdString()] = date.toUTC().toString(Qt::ISODateWithMs).toStdString();
    // Set after the loop, so it replaces an older entry under the same key. UTC text carries its
    // zone, so it reads back as the same instant in any local time zone.
    stored[toolSupportKey(baseURL, modelID).toStdString()] = now.toUTC().toString(Qt::ISODateWithMs).toStdString();
    defaults.setDictionary(QString::fromLatin1(toolsUnsupportedKey), stored);
}

} // namespace halvern::AIService
