/*
 * Gives SQLite statements the same folding and gram splitting that the C++ search code uses. Each
 * callback passes NULL through, reads its argument as UTF-8 bytes, hands them to the folding or
 * gram functions and returns the outcome to SQLite. Only the containment test keeps state between
 * rows: the folded needle, which SQLite holds for the running statement.
 */
#include "model/search/SqlSearchFunctions.h"

#include "model/search/SearchGrams.h"
#include "model/search/TextFolding.h"

#include <sqlite3.h>

#include <string>

namespace halvern {

namespace {

// SQLite calls this when it discards the cached needle, so the pointer must come from a plain new
// of std::string.
void deleteString(void *p)
{
    delete static_cast<std::string *>(p);
}

void foldedContainsSql(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The needle is a bound value that stays the same for the whole statement: fold it once.
    auto *needle = static_cast<std::string *>(sqlite3_get_auxdata(context, 1));
    if (!needle) {
        // The text is fetched before its byte count, because fetching may convert the value to
        // UTF-8 and change its length.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[1]));
        const int length = sqlite3_value_bytes(args[1]);
        auto folded = std::make_unique<std::string>(foldUtf8(std::string_view(text ? text : "", size_t(length))));
        needle = folded.get();
        // Ownership passes to SQLite here, even if it discards the string at once.
        sqlite3_set_auxdata(context, 1, folded.release(), &deleteString);
        // SQLite may drop the auxiliary data at once; then it is gone and `needle` dangles.
        if (sqlite3_get_auxdata(context, 1) != needle) {
            const std::string copy = foldUtf8(std::string_view(text ? text : "", size_t(length)));
            const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
            const int hayLength = sqlite3_value_bytes(args[0]);
            // An empty folded needle, such as that of a lone accent, gives 1 for any text that is
            // not NULL.
            sqlite3_result_int(context, foldedContains(std::string_view(hay ? hay : "", size_t(hayLength)), copy));
            return;
        }
    }
    const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    const int hayLength = sqlite3_value_bytes(args[0]);
    sqlite3_result_int(context, foldedContains(std::string_view(hay ? hay : "", size_t(hayLength)), *needle));
}

void foldSql(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    const int length = sqlite3_value_bytes(args[0]);
    const std::string folded = foldUtf8(std::string_view(text ? text : "", size_t(length)));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local string ends with this call.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void gramsSql(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    const int length = sqlite3_value_bytes(args[0]);
    // Folding comes first, so "Ab" becomes "ab" and gives "61 6162 62".
    const std::string grams = gramTokens(foldUtf8(std::string_view(text ? text : "", size_t(length))));
    sqlite3_result_text64(context, grams.data(), grams.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

void registerSearchFunctions(sqlite3 *db)
{
    // SQLITE_DETERMINISTIC promises equal results for equal input, which SQLite requires of
    // functions used in indexes.
    sqlite3_create_function_v2(db, foldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &foldSql, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, gramsFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &gramsSql, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, foldedContainsFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &foldedContainsSql, nullptr, nullptr, nullptr);
}

} // namespace halvern
