#pragma once

struct sqlite3;

namespace halvern {

// Registers halvern_folded_contains(text, needle) on a connection: 1 when the folded text
// contains the folded needle (see TextFolding.h), 0 otherwise, NULL when either is NULL.
// The needle is folded once per statement, not once per row.
void registerSearchFunctions(sqlite3 *db);

// Also halvern_fold(text): the folded text, as the trigram index keeps it; and
// halvern_grams(text): the grams of the folded text (see SearchGrams.h), as the index of short
// needles keeps them.
constexpr const char *foldedContainsFunction = "halvern_folded_contains";
constexpr const char *foldFunction = "halvern_fold";
constexpr const char *gramsFunction = "halvern_grams";

} // namespace halvern
