/*
 * Maps four enumerations to their raw text and back. Each has a Table specialization in which a
 * text's position equals the enumerator's numeric value, and the three function templates work
 * from that array alone.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace halvern {

// The small enumerations stored in roleplay records by their raw text. fromRaw gives nothing
// for any other text; allCases lists the listable ones in their order.

enum class RoleplayGender { male, female, tg };
enum class RoleplayReplyStrategy { smart, all, roundRobin, random, manual };
enum class RoleplayReplyLength { brief, normal, detailed };
enum class RoleplayInputMode { character, director };

namespace RoleplayEnum {

// Left without a body, so using the templates below with an enumeration that has no specialization
// fails to compile.
template<typename E>
struct Table;

template<>
struct Table<RoleplayGender> {
    static constexpr std::array<const char *, 3> raw{"male", "female", "tg"};
};
template<>
struct Table<RoleplayReplyStrategy> {
    // Must follow the enumerators' order; note that roundRobin is written "round-robin".
    static constexpr std::array<const char *, 5> raw{"smart", "all", "round-robin", "random", "manual"};
};
template<>
struct Table<RoleplayReplyLength> {
    static constexpr std::array<const char *, 3> raw{"brief", "normal", "detailed"};
};
template<>
struct Table<RoleplayInputMode> {
    static constexpr std::array<const char *, 2> raw{"character", "director"};
};

template<typename E>
QString rawValue(E value)
{
    return QString::fromLatin1(Table<E>::raw[size_t(value)]);
}

template<typename E>
std::optional<E> fromRaw(const QString &text)
{
    // The match is exact and case-sensitive: "smart" gives index 0, "Smart" gives nothing.
    for (size_t i = 0; i < Table<E>::raw.size(); ++i)
        if (text == QLatin1String(Table<E>::raw[i]))
            return E(i);
    return std::nullopt;
}

template<typename E>
constexpr auto allCases()
{
    // The length comes from the table, so an enumerator added without a raw text would be absent
    // from this list.
    std::array<E, Table<E>::raw.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i] = E(i);
    return cases;
}

} // namespace RoleplayEnum

} // namespace halvern
