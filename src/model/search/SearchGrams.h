#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvern {

// Needles of one or two folded characters are too short for the trigram index; a second index
// keeps, per text, each character and each pair of neighbouring characters of its fold once,
// so a short needle is one term to look up. Each gram is written as the lower-case hex of its
// UTF-8 bytes: plain ASCII words that any tokenizer keeps whole and none folds further.

// The distinct grams of a folded text, separated by spaces. An invalid byte counts as a
// character of its own, as folding keeps it.
std::string gramTokens(std::string_view foldedUtf8);

// The gram of a folded needle of one or two characters; none for any other length.
std::optional<std::string> gramToken(std::string_view foldedNeedle);

} // namespace halvern
