/*
 * Writes, reads, hashes and picks apart the JSON values behind the roleplay records. Outgoing
 * values pass through normalize() on a copy before they are dumped, while incoming text goes
 * through decode(), which leaves numbers as parsed. The single-key readers go through member(), so
 * a missing key and a value that is no object take the same path to each reader's default. The
 * setters change the caller's object in place.
 */
#include "roleplay/JSONValue.h"

#include "model/account/JsonNumber.h"
#include "platform/i18n/Localization.h"
#include "platform/json/OutsideJson.h"

#include <cmath>
#include <functional>

namespace halvern {

QString JSONEncodingError::localizedDescription() const
{
    return localized(QStringLiteral("roleplay.error.nonFiniteNumber"));
}

namespace RoleplayJSON {

namespace {

constexpr double integerBound = 1e15;

// Works in place and recurses into arrays and object values. A throw can leave the value half
// converted, which is why normalized() hands it a copy. Numbers already stored as integers are
// skipped, so large ones keep every digit.
void normalize(JSONValue &value)
{
    if (value.is_number_float()) {
        const double x = value.get<double>();
        if (!std::isfinite(x))
            throw JSONEncodingError();
        // Rounded half away from zero, as the service's own writer does; equal means whole.
        const double rounded = std::round(x);
        // 20.0 becomes 20 and -0.0 becomes 0, while 2.5 and 1e15 stay floating point. Below the
        // bound the cast to qint64 is exact.
        if (rounded == x && std::abs(x) < integerBound)
            value = qint64(rounded);
    } else if (value.is_array() || value.is_object()) {
        for (auto &element : value)
            normalize(element);
    }
}

} // namespace

JSONValue normalized(const JSONValue &value)
{
    JSONValue copy = value;
    normalize(copy);
    return copy;
}

QByteArray encode(const JSONValue &value)
{
    // Normalizing comes first because it is the step that rejects NaN and infinities. A string
    // that is not valid UTF-8 makes dump() throw nlohmann's own exception instead.
    return QByteArray::fromStdString(normalized(value).dump());
}

std::optional<JSONValue> decode(const QByteArray &text)
{
    return OutsideJson::parse(text);
}

JSONObject decodeObject(const QByteArray &text)
{
    auto value = decode(text);
    if (!value || !value->is_object())
        return JSONObject::object();
    return std::move(*value);
}

std::size_t hash(const JSONValue &value)
{
    // Depends on order, so swapping two array elements normally changes the hash.
    auto mix = [](std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
    // Case indices of the service's value order: string, number, bool, object, array, null.
    switch (value.type()) {
    case JSONValue::value_t::string:
        return mix(0, std::hash<std::string>()(value.get_ref<const std::string &>()));
    // The three number kinds share one path because 3 and 3.0 compare equal and so must hash
    // alike. Large integers that round to the same double merely collide.
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: {
        double x = value.get<double>();
        if (x == 0)
            x = 0; // -0 hashes as 0
        return mix(1, std::hash<double>()(x));
    }
    case JSONValue::value_t::boolean:
        return mix(2, std::hash<bool>()(value.get<bool>()));
    case JSONValue::value_t::object: {
        // Different starting seeds keep an empty object (3), an empty array (4) and null (5)
        // apart.
        std::size_t seed = 3;
        for (auto it = value.begin(); it != value.end(); ++it)
            seed = mix(mix(seed, std::hash<std::string>()(it.key())), hash(it.value()));
        return seed;
    }
    case JSONValue::value_t::array: {
        std::size_t seed = 4;
        for (const auto &element : value)
            seed = mix(seed, hash(element));
        return seed;
    }
    default:
        return 5;
    }
}

} // namespace RoleplayJSON

namespace {
// The pointer refers into `object` and is valid only while that object lives and the member is not
// removed. The object check lets callers pass any JSON value, as RoleCard::references() does with
// array elements.
const JSONValue *member(const char *key, const JSONObject &object)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

QString jsonString(const char *key, const JSONObject &object)
{
    return jsonOptionalString(key, object).value_or(QString());
}

std::optional<QString> jsonOptionalString(const char *key, const JSONObject &object)
{
    const JSONValue *value = member(key, object);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> nonEmptyString(const char *key, const JSONObject &object)
{
    auto text = jsonOptionalString(key, object);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

JSONValue jsonArray(const char *key, const JSONObject &object)
{
    const JSONValue *value = member(key, object);
    return value && value->is_array() ? *value : JSONValue::array();
}

std::optional<qint64> jsonInt(const char *key, const JSONObject &object)
{
    const JSONValue *value = member(key, object);
    return value ? AccountService::checkedInteger(*value) : std::nullopt;
}

qint64 jsonInteger(const char *key, const JSONObject &object)
{
    return jsonInt(key, object).value_or(0);
}

std::optional<double> jsonNumber(const char *key, const JSONObject &object)
{
    const JSONValue *value = member(key, object);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

bool jsonFlag(const char *key, const JSONObject &object)
{
    const JSONValue *value = member(key, object);
    // Nothing is coerced: the number 1 and the string "true" both read as false.
    return value && value->is_boolean() && value->get<bool>();
}

QStringList jsonStrings(const char *key, const JSONObject &object)
{
    QStringList texts;
    const JSONValue *value = member(key, object);
    if (!value || !value->is_array())
        return texts;
    // Other elements are skipped, so ["a", 1, "b"] gives two texts and positions may differ from
    // the source array.
    for (const auto &element : *value)
        if (element.is_string())
            texts << QString::fromStdString(element.get<std::string>());
    return texts;
}

void setStringArray(const QStringList &texts, const char *key, JSONObject &object)
{
    JSONValue list = JSONValue::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    // Replaces any earlier value under the key. A null `object` turns into an object here; any
    // other kind that is not an object makes nlohmann throw.
    object[key] = std::move(list);
}

QDateTime roleplayDate(std::optional<double> seconds)
{
    // NaN fails every comparison, so the range test alone would let it through. Below 1e14 seconds
    // the product stays under 1e17 ms, well within qint64.
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) >= 1e14)
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Multiplied before the cast, so 1.5 becomes 1500 ms; fractions of a millisecond are cut off.
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000), Qt::UTC);
}

void setString(const QString &text, const char *key, JSONObject &object)
{
    object[key] = text.toStdString();
}

} // namespace halvern
