#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace halvern {

// A closed set of cases kept as raw text. Each enumeration specialises RawEnumTraits with its
// cases in declaration order; the raw value of a case is exactly its name.
template<typename E>
struct RawEnumTraits;

template<typename E>
QString rawValue(E value)
{
    for (const auto &[c, name] : RawEnumTraits<E>::cases)
        if (c == value)
            return QString::fromLatin1(name);
    return {};
}

// Exact, case-sensitive comparison of the whole text; no value for any other text.
template<typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto &[c, name] : RawEnumTraits<E>::cases)
        if (raw == QLatin1StringView(name))
            return c;
    return std::nullopt;
}

// All cases in declaration order; only for enumerations that offer the list.
template<typename E>
    requires RawEnumTraits<E>::iterable
std::vector<E> allCases()
{
    std::vector<E> out;
    out.reserve(RawEnumTraits<E>::cases.size());
    for (const auto &[c, name] : RawEnumTraits<E>::cases)
        out.push_back(c);
    return out;
}

} // namespace halvern
