/*
 * Turns a list of characters into what a library list shows: ordered, filtered, then grouped under
 * headings, with small lookups for badges, summaries and sort options. The steps chain, and
 * searching and grouping both keep their input order, so a sort done first carries through into
 * each section. Nothing is cached, so each call works from the characters it is given.
 */
#include "RoleplayLibraryFacts.h"

#include "model/search/TextFolding.h"
#include "platform/i18n/Localization.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvern::RoleplayLibraryFacts {

QString rawValue(SortOption option)
{
    return option == SortOption::name ? QStringLiteral("name") : QStringLiteral("recentlyUpdated");
}

std::optional<SortOption> sortOptionFromRaw(const QString &raw)
{
    // The match is exact and must stay in step with rawValue(); an unknown string gives none,
    // leaving the fallback to the caller.
    if (raw == QLatin1String("recentlyUpdated"))
        return SortOption::recentlyUpdated;
    if (raw == QLatin1String("name"))
        return SortOption::name;
    return std::nullopt;
}

QString titleKey(SortOption option)
{
    return option == SortOption::name ? QStringLiteral("roleplay.library.sort.name")
                                      : QStringLiteral("roleplay.library.sort.recent");
}

qint64 updatedAt(const RoleCard &role)
{
    const auto found = role.raw.find("updatedAt");
    // A number written as a JSON string also counts as missing, so it gives 0.
    if (found == role.raw.end() || !found->is_number())
        return 0;
    if (found->is_number_integer()) {
        // Unsigned values count as integers too, so they are singled out first: 2^63 read as
        // signed would turn negative and sort as the oldest instead of the latest.
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : qint64(value);
        }
        return found->get<std::int64_t>();
    }
    // Truncation drops the fraction toward zero: 12.9 becomes 12 and -12.9 becomes -12. NaN must
    // be caught next, since it fails both range checks below and would reach the cast.
    const double value = std::trunc(found->get<double>());
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or past it would overflow the conversion.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly less, because -2^63 itself still fits in a qint64.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

QString genderBadgeKey(const RoleCard &role)
{
    const QString gender = jsonString("gender", role.raw);
    if (gender == QLatin1String("male") || gender == QLatin1String("female") || gender == QLatin1String("tg"))
        return QStringLiteral("roleplay.gender.") + gender;
    return {};
}

QString summary(const RoleCard &role)
{
    const QString description = role.description();
    return description.isEmpty() ? role.prompt() : description;
}

QList<RoleCard> sorted(QList<RoleCard> roles, SortOption option)
{
    if (option == SortOption::recentlyUpdated) {
        // Characters with equal times, including those at 0 for want of a usable one, keep their
        // incoming order.
        std::stable_sort(roles.begin(), roles.end(),
                         [](const RoleCard &a, const RoleCard &b) { return updatedAt(a) > updatedAt(b); });
        return roles;
    }
    QCollator collator{QLocale(currentLanguageCode())};
    // Digit runs compare as numbers, so "Knight 2" comes before "Knight 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(roles.begin(), roles.end(),
                     [&](const RoleCard &a, const RoleCard &b) { return collator.compare(a.name(), b.name()) < 0; });
    return roles;
}

QList<RoleCard> searched(const QList<RoleCard> &roles, const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return roles;
    // Folded once for the whole loop; names and descriptions go through the same folding, or the
    // comparison would miss matches.
    const std::string needle = foldText(trimmed);
    QList<RoleCard> found;
    for (const RoleCard &role : roles)
        if (foldedContains(foldText(role.name()), needle) || foldedContains(foldText(role.description()), needle))
            found.append(role);
    return found;
}

QList<Section> sections(const QList<RoleCard> &roles)
{
    Section mine{QStringLiteral("roleplay.library.section.mine"), {}};
    Section temporary{QStringLiteral("roleplay.library.section.temporary"), {}};
    Section builtin{QStringLiteral("roleplay.library.section.builtin"), {}};
    for (const RoleCard &role : roles) {
        // Built-in is tested first, so a character that is both built-in and temporary lands in
        // the built-in section only.
        if (role.isBuiltin())
            builtin.roles.append(role);
        else if (role.isTemporary())
            temporary.roles.append(role);
        else
            mine.roles.append(role);
    }
    QList<Section> out;
    for (Section *section : {&mine, &temporary, &builtin})
        if (!section->roles.isEmpty())
            out.append(*section);
    return out;
}

std::optional<RoleCard> role(const QList<RoleCard> &roles, const QString &id)
{
    if (id.isEmpty())
        return std::nullopt;
    for (const RoleCard &each : roles)
        if (each.id() == id)
            return each;
    return std::nullopt;
}

} // namespace halvern::RoleplayLibraryFacts
