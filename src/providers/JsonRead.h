#pragma once

#include "platform/json/CheckedNumbers.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <optional>
#include <string_view>

// Typed reads of provider JSON: a key counts as present only when its value has the wanted
// type (null, a number where text is wanted, and so on read as absent). The same reads exist
// for nlohmann values (tests, whole responses) and for simdjson elements (the streamed chunks,
// where parsing speed matters), so the reading rules are written once, as templates over these.
namespace halvern::AIService::json {

using Json = nlohmann::json;
using Element = simdjson::dom::element;

// ---- nlohmann ----

inline const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline bool isString(const Json &v) { return v.is_string(); }
inline bool isObject(const Json &v) { return v.is_object(); }
inline bool isContainer(const Json &v) { return v.is_object() || v.is_array(); }
inline bool isNumber(const Json &v) { return v.is_number(); }

inline std::string_view stringView(const Json &v)
{
    const auto &s = v.get_ref<const std::string &>();
    return s;
}

// Cut toward zero; a number that is not finite or outside 64 bits reads as absent.
inline std::optional<qint64> number(const Json &v)
{
    return CheckedNumbers::integer(v);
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

template<typename F>
void forEachElement(const Json &array, F &&f)
{
    for (const Json &element : array)
        f(element);
}

// ---- simdjson ----

inline std::optional<Element> member(const Element &object, std::string_view key)
{
    simdjson::dom::object o;
    if (object.get(o))
        return std::nullopt;
    Element value;
    if (o.at_key(key).get(value))
        return std::nullopt;
    return value;
}

inline bool isString(const Element &v) { return v.is_string(); }
inline bool isObject(const Element &v) { return v.is_object(); }
inline bool isContainer(const Element &v) { return v.is_object() || v.is_array(); }
inline bool isNumber(const Element &v) { return v.is_number(); }

inline std::string_view stringView(const Element &v)
{
    std::string_view s;
    if (v.get(s))
        return {};
    return s;
}

inline std::optional<qint64> number(const Element &v)
{
    switch (v.type()) {
    case simdjson::dom::element_type::INT64: return qint64(v.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return CheckedNumbers::integer(quint64(v.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE: return CheckedNumbers::integer(v.get_double().value_unsafe());
    default: return std::nullopt;
    }
}

inline std::optional<QString> compactText(const Element &value)
{
    const std::string s = simdjson::minify(value);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template<typename F>
void forEachElement(const Element &array, F &&f)
{
    simdjson::dom::array a;
    if (array.get(a))
        return;
    for (Element element : a)
        f(element);
}

// ---- both ----

template<typename J>
std::optional<QString> text(const J &object, std::string_view key)
{
    const auto v = member(object, key);
    if (!v || !isString(*v))
        return std::nullopt;
    const std::string_view s = stringView(*v);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Any JSON number that fits in 64 bits; a fractional one is cut toward zero.
template<typename J>
std::optional<qint64> integer(const J &object, std::string_view key)
{
    const auto v = member(object, key);
    return v ? number(*v) : std::nullopt;
}

// A count (tokens and the like): a number as `integer` reads it that is not negative; a negative
// count is no count at all.
template<typename J>
std::optional<qint64> count(const J &object, std::string_view key)
{
    const std::optional<qint64> v = integer(object, key);
    return v && *v >= 0 ? v : std::nullopt;
}

// The member when it is an object (a pointer or an optional element: test, then dereference).
template<typename J>
auto object(const J &object, std::string_view key) -> decltype(member(object, key))
{
    auto v = member(object, key);
    if (v && isObject(*v))
        return v;
    return {};
}

// The member when it is a list whose elements are all objects; a list holding anything else
// counts as absent. `count` is set to its length.
template<typename J>
auto objectList(const J &object, std::string_view key, size_t *count = nullptr) -> decltype(member(object, key))
{
    auto v = member(object, key);
    if (!v)
        return {};
    if (!v->is_array())
        return {};
    bool allObjects = true;
    size_t n = 0;
    forEachElement(*v, [&](const auto &element) {
        allObjects = allObjects && isObject(element);
        ++n;
    });
    if (!allObjects)
        return {};
    if (count)
        *count = n;
    return v;
}

// Appends a JSON string's UTF-8 text.
template<typename J>
void appendText(QString &target, const J &value)
{
    const std::string_view s = stringView(value);
    target.append(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

} // namespace halvern::AIService::json
