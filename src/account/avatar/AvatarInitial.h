#pragma once

#include <QString>

#include <optional>

namespace halvern::AvatarInitial {

// The letter an avatar shows for `name`: its first user-perceived character after spaces,
// tabs and other space separators (not line breaks) are trimmed, upper-cased by the full case
// mapping ("ß" gives "SS"). Nothing for an absent, empty or blank name.
std::optional<QString> of(const std::optional<QString> &name);

} // namespace halvern::AvatarInitial
