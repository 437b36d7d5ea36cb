#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Character tests shared by the Markdown parsers and the highlighter. A "character" is a
// user-perceived character (extended grapheme cluster); its Unicode class is the class of its
// first code point.
namespace halvern::textunits {

char32_t codePointAt(QStringView s, qsizetype pos);
// Number of UTF-16 units of the code point at `pos` (1 or 2).
qsizetype codePointLength(QStringView s, qsizetype pos);

bool isLetter(char32_t c);     // general category L*
bool isNumber(char32_t c);     // any numeric type
bool isWhitespace(char32_t c); // White_Space (line breaks included)
bool isUppercase(char32_t c);
bool isAsciiDigit(char32_t c);
bool isHexDigit(char32_t c);   // 0-9 a-f A-F

// Horizontal whitespace for trimming: space separators and the tab (no line breaks).
bool isHorizontalSpace(char32_t c);
QStringView trimmed(QStringView s);

// Whether a grapheme ends at `pos` (the unit before it exists). Exact for every case the
// parsers ask about, which is always an ASCII unit before `pos`.
bool isBoundaryAfterAscii(QStringView s, qsizetype pos);
// Whether the character at `pos` is exactly the single ASCII character `c`.
inline bool charIs(QStringView s, qsizetype pos, char16_t c)
{
    return pos >= 0 && pos < s.size() && s[pos].unicode() == c && isBoundaryAfterAscii(s, pos + 1);
}
// Whether `s` begins with the ASCII characters of `prefix`, each a whole character.
bool hasCharPrefix(QStringView s, QLatin1StringView prefix);

// Start offsets of the characters of `s`, followed by s.size(). Stops after `limit`
// characters (then the last entry is the end of the last character taken).
std::vector<qsizetype> graphemeStarts(QStringView s, qsizetype limit = -1);
// Number of characters, counting no further than `limit` + 1.
qsizetype graphemeCount(QStringView s, qsizetype limit);

} // namespace halvern::textunits
