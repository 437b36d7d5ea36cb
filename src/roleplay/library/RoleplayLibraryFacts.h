#pragma once

#include "roleplay/RoleCard.h"

#include <QList>
#include <QString>

namespace halvern::RoleplayLibraryFacts {

// How the library reads a character for its list: the update time, the badges, the order, the
// search and the sections. Pure functions of their arguments.

enum class SortOption { recentlyUpdated, name };
QString rawValue(SortOption option);
std::optional<SortOption> sortOptionFromRaw(const QString &raw);
QString titleKey(SortOption option);

// The raw "updatedAt" when it is a JSON number, toward zero and saturated to 64 bits (so a
// huge or infinite time sorts as the latest, never as an undefined value); 0 otherwise.
qint64 updatedAt(const RoleCard &role);

// "roleplay.gender.male", "…female", "…tg" for the three raw genders; "" for any other value.
QString genderBadgeKey(const RoleCard &role);

// The description when it is not empty, else the prompt; neither trimmed.
QString summary(const RoleCard &role);

// A stable sort: latest update first, or names by the app language's collation (numeric,
// case-insensitive).
QList<RoleCard> sorted(QList<RoleCard> roles, SortOption option);

// The characters whose name, or else description, contains the trimmed query, folded for case
// and diacritics; all of them for a blank query.
QList<RoleCard> searched(const QList<RoleCard> &roles, const QString &query);

struct Section {
    QString id; // the section's localisation key
    QList<RoleCard> roles;
};
// Own, temporary and built-in sections in this order, empty ones left out; each character in
// exactly one of them, the input order kept.
QList<Section> sections(const QList<RoleCard> &roles);

// The first character with the id; none for an empty id or when none has it.
std::optional<RoleCard> role(const QList<RoleCard> &roles, const QString &id);

} // namespace halvern::RoleplayLibraryFacts
