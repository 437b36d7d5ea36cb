#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace halvern {

// Search folding: canonical decomposition, case folding, and combining marks dropped, so that
// "CAFÉ" and "cafe" fold alike. Folding a text is the same as folding each of its characters,
// which lets the hot path work character by character from a table.

// The folded UTF-8 form of `utf8` (invalid bytes are kept as they are).
std::string foldUtf8(std::string_view utf8);
std::string foldText(const QString &text);

// Whether the folded form of `haystack` (UTF-8) contains `foldedNeedle` (already folded).
// An empty needle is contained in everything. Pure ASCII haystacks take a fast path that never
// allocates.
bool foldedContains(std::string_view haystack, std::string_view foldedNeedle);

} // namespace halvern
