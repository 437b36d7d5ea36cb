/*
 * Parses and writes JSON and fetches values of a required type, reporting a mismatch as a
 * DecodingError that names the position and the type found. The string and boolean getters look
 * their key up through requireMember, which has already ruled out missing and null values.
 * optionalString does its own lookup, because there both cases are ordinary results.
 */
#include "model/values/DecodingError.h"

#include "platform/json/OutsideJson.h"

namespace halvern::json {

namespace {
QString typeName(const nlohmann::json &value)
{
    return QString::fromLatin1(value.type_name());
}

// Position "[0]" and key "name" give [0].name; with an empty position the key stands alone in
// quotes.
QString path(const QString &where, const char *key)
{
    return where.isEmpty() ? QStringLiteral("\"%1\"").arg(QLatin1StringView(key))
                           : QStringLiteral("%1.%2").arg(where, QLatin1StringView(key));
}
} // namespace

nlohmann::json parse(const QByteArray &bytes)
{
    // Stored JSON may have been written by anyone with access to the file.
    if (OutsideJson::nestsTooDeep(bytes))
        throw DecodingError(QStringLiteral("The data is not valid JSON: nested deeper than %1 levels").arg(OutsideJson::maxDepth));
    // The library's exceptions are turned into DecodingError here, so callers need not know them.
    // Empty input fails this way too.
    try {
        return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw DecodingError(QStringLiteral("The data is not valid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

QByteArray dump(const nlohmann::ordered_json &value)
{
    // Strings come from QString, so they are valid UTF-8; replace keeps dump from throwing anyway.
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Returns the argument itself, so the value passed in must outlive the reference; a temporary
// would leave it dangling.
const nlohmann::json &requireObject(const nlohmann::json &value, const QString &where)
{
    if (!value.is_object())
        throw DecodingError(QStringLiteral("Expected an object at %1 but found %2")
                                .arg(where.isEmpty() ? QStringLiteral("top level") : where, typeName(value)));
    return value;
}

const nlohmann::json &requireArray(const nlohmann::json &value)
{
    if (!value.is_array())
        throw DecodingError(QStringLiteral("Expected an array at top level but found %1").arg(typeName(value)));
    return value;
}

const nlohmann::json &requireMember(const nlohmann::json &object, const char *key, const QString &where)
{
    // On a value that is not an object, find returns end(), so it would be reported as a missing
    // key; call requireObject first to get the accurate message.
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(QStringLiteral("No value for key %1").arg(path(where, key)));
    if (it->is_null())
        throw DecodingError(QStringLiteral("Null value for key %1").arg(path(where, key)));
    return *it;
}

QString requireString(const nlohmann::json &object, const char *key, const QString &where)
{
    const auto &value = requireMember(object, key, where);
    if (!value.is_string())
        throw DecodingError(QStringLiteral("Expected a string for key %1 but found %2").arg(path(where, key), typeName(value)));
    // get_ref reads the string in place without a copy and throws the library's own exception on
    // another type, so the check above has to come first.
    return toQString(value.get_ref<const std::string &>());
}

bool requireBool(const nlohmann::json &object, const char *key, const QString &where)
{
    const auto &value = requireMember(object, key, where);
    // Nothing is converted: 1 or "true" is rejected like any other non-boolean.
    if (!value.is_boolean())
        throw DecodingError(QStringLiteral("Expected a boolean for key %1 but found %2").arg(path(where, key), typeName(value)));
    return value.get<bool>();
}

std::optional<QString> optionalString(const nlohmann::json &object, const char *key, const QString &where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw DecodingError(QStringLiteral("Expected a string for key %1 but found %2").arg(path(where, key), typeName(*it)));
    return toQString(it->get_ref<const std::string &>());
}

} // namespace halvern::json
