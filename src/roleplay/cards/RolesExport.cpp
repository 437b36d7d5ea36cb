#include "roleplay/cards/RoleplayCardImport.h"

#include "platform/text/Graphemes.h"

namespace halvern::RoleplayCardImport {

namespace {

// The string elements of an array, others dropped; nothing when there are none.
std::optional<JSONValue> stringElements(const JSONObject &raw, const char *key)
{
    const auto found = raw.find(key);
    if (found == raw.end() || !found->is_array())
        return std::nullopt;
    JSONValue kept = JSONValue::array();
    for (const JSONValue &element : *found)
        if (element.is_string())
            kept.push_back(element);
    if (kept.empty())
        return std::nullopt;
    return kept;
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

JSONObject exportObject(const JSONObject &raw)
{
    JSONObject element = JSONObject::object();
    element["name"] = jsonString("name", raw).toStdString();
    const QString gender = jsonString("gender", raw);
    if (RoleplayEnum::fromRaw<RoleplayGender>(gender))
        element["gender"] = gender.toStdString();
    for (const char *key : { "description", "prompt", "appearance", "likes", "dislikes", "firstMessage", "exampleDialogue" })
        if (const QString value = jsonString(key, raw).trimmed(); !value.isEmpty())
            element[key] = value.toStdString();
    for (const char *key : { "alternateGreetings", "tags" })
        if (std::optional<JSONValue> list = stringElements(raw, key))
            element[key] = std::move(*list);
    // Only an inline picture travels; a service path or an address means nothing elsewhere.
    if (const QString avatar = jsonString("avatar", raw); avatar.startsWith(QLatin1String("data:image/")))
        element["avatar"] = raw.at("avatar");
    return element;
}

QByteArray exportData(const QList<RoleCard> &roles, const QDateTime &exportedAt)
{
    JSONValue list = JSONValue::array();
    for (const RoleCard &role : roles)
        list.push_back(exportObject(role.raw));
    // The object type keeps its keys sorted, so every level is written in key order, and the
    // writer never escapes "/".
    JSONObject file = JSONObject::object();
    file["format"] = "dazirodav-roles";
    file["version"] = 1;
    file["exportedAt"] = exportedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
    file["roles"] = std::move(list);
    return QByteArray::fromStdString(file.dump(2));
}

QString sanitizedFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|\n");
    QString cleaned;
    cleaned.reserve(name.size());
    for (QChar c : name) {
        // Control characters (a carriage return too) are no part of a name a user can read or type.
        const bool control = c.category() == QChar::Other_Control && c != QLatin1Char('\t');
        cleaned += (forbidden.contains(c) || control) ? QChar(u'-') : c;
    }
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && isHorizontalSpace(cleaned.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(cleaned.at(end - 1)))
        --end;
    // File systems limit a name to 255 bytes; the rest leaves room for ".json" and a counter.
    cleaned = graphemesWithinUtf8Bytes(firstGraphemes(cleaned.mid(begin, end - begin), 60), 200);
    // Nothing left would make the file the hidden ".json".
    return cleaned.isEmpty() ? QStringLiteral("roles") : cleaned;
}

} // namespace halvern::RoleplayCardImport
