#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Typed reads of provider JSON: a key counts as present only when its value has the wanted
// type (null, a number where text is wanted, and so on read as absent).
namespace halvern::AIService::json {

using Json = nlohmann::json;

inline const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<QString> text(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    const auto &s = v->get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Any JSON number; a fractional one is cut toward zero.
inline std::optional<qint64> integer(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    if (v->is_number_float())
        return qint64(v->get<double>());
    if (v->is_number_unsigned())
        return qint64(v->get<quint64>());
    return v->get<qint64>();
}

inline const Json *object(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    return v && v->is_object() ? v : nullptr;
}

// A list whose elements are all objects; a list holding anything else counts as absent.
inline const Json *objectList(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_array())
        return nullptr;
    for (const Json &element : *v)
        if (!element.is_object())
            return nullptr;
    return v;
}

// Compact UTF-8 JSON text; nothing when the value cannot be written (invalid UTF-8 inside).
inline std::optional<QString> compactText(const Json &value)
{
    try {
        const std::string s = value.dump();
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

} // namespace halvern::AIService::json
