#pragma once

#include "model/values/RawEnum.h"
#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace halvern {

// Stored or received JSON did not have the expected shape; the text says where and why.
class DecodingError : public LocalizedError {
public:
    explicit DecodingError(QString description) : m_description(std::move(description)) {}
    QString localizedDescription() const override { return m_description; }

private:
    QString m_description;
};

namespace json {

// Parses one complete JSON document (no trailing data). Throws DecodingError.
nlohmann::json parse(const QByteArray &bytes);
// Compact UTF-8 text of a value.
QByteArray dump(const nlohmann::ordered_json &value);

// The object at `where` ("[2]", "[0].toolCall"); throws when `value` is not an object.
const nlohmann::json &requireObject(const nlohmann::json &value, const QString &where);
// The array at top level; throws when `value` is not an array.
const nlohmann::json &requireArray(const nlohmann::json &value);
// A required member of one JSON type: missing, null and other types throw.
const nlohmann::json &requireMember(const nlohmann::json &object, const char *key, const QString &where);
QString requireString(const nlohmann::json &object, const char *key, const QString &where);
bool requireBool(const nlohmann::json &object, const char *key, const QString &where);
// An optional string: missing and null give nothing; another type throws.
std::optional<QString> optionalString(const nlohmann::json &object, const char *key, const QString &where);

inline QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// An enumeration stored by raw value in JSON; any other string (or a non-string) throws.
template<typename E>
E requireRawEnum(const nlohmann::json &object, const char *key, const QString &where)
{
    const QString raw = requireString(object, key, where);
    if (auto value = fromRawValue<E>(raw))
        return *value;
    throw DecodingError(QStringLiteral("Cannot initialize from invalid value \"%1\" for key \"%2\" at %3")
                            .arg(raw, QLatin1StringView(key), where));
}

} // namespace json
} // namespace halvern
