/*
 * Classifies code points, trims horizontal space and finds grapheme boundaries in UTF-16 text. The
 * character tests answer ASCII input by plain comparison and ask ICU's property tables only from
 * 0x80 up. Boundary questions have two routes: a cheap local check that holds only after an ASCII
 * unit, and a full segmentation through a break iterator kept per thread. Positions are offsets in
 * UTF-16 units throughout, and functions that index at a position expect it to lie inside the
 * view.
 */
#include "chat/markdown/TextUnits.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace halvern::textunits {

// A surrogate without its partner comes back as its own value, so malformed text still yields one
// result per unit; codePointLength() gives 1 in the same case, which keeps the two in step.
char32_t codePointAt(QStringView s, qsizetype pos)
{
    const char16_t u = s[pos].unicode();
    if (QChar::isHighSurrogate(u) && pos + 1 < s.size() && QChar::isLowSurrogate(s[pos + 1].unicode()))
        return QChar::surrogateToUcs4(u, s[pos + 1].unicode());
    return u;
}

qsizetype codePointLength(QStringView s, qsizetype pos)
{
    const char16_t u = s[pos].unicode();
    return (QChar::isHighSurrogate(u) && pos + 1 < s.size() && QChar::isLowSurrogate(s[pos + 1].unicode())) ? 2 : 1;
}

bool isLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_isalpha(UChar32(c));
}

bool isNumber(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    // Numeric type is wider than decimal digits: U+00BD (one half) counts as a number too.
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool isUppercase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE);
}

bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHorizontalSpace(char32_t c)
{
    if (c == ' ' || c == '\t')
        return true;
    if (c < 0x80)
        return false;
    // The category takes in U+00A0 and U+3000 but not U+2028, which is a line separator.
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end) {
        const qsizetype len = codePointLength(s, begin);
        if (!isHorizontalSpace(codePointAt(s, begin)))
            break;
        begin += len;
    }
    // The backward scan must step over a surrogate pair as one unit, or codePointAt() would see a
    // lone low half. The test against begin keeps it from reaching into what the first loop
    // removed; text that is all space ends as an empty view.
    while (end > begin) {
        qsizetype start = end - 1;
        if (start > begin && QChar::isLowSurrogate(s[start].unicode()) && QChar::isHighSurrogate(s[start - 1].unicode()))
            --start;
        if (!isHorizontalSpace(codePointAt(s, start)))
            break;
        end = start;
    }
    return s.mid(begin, end - begin);
}

// Both ends of the text count as boundaries. CR joins only a following LF; other ASCII joins only
// extending marks, ZWJ and spacing marks. For "e" followed by U+0301 the answer at 1 is false,
// since the accent belongs to the letter.
bool isBoundaryAfterAscii(QStringView s, qsizetype pos)
{
    if (pos >= s.size() || pos <= 0)
        return true;
    const char16_t prev = s[pos - 1].unicode();
    const char16_t next = s[pos].unicode();
    if (prev == '\r')
        return next != '\n';
    if (prev < 0x20 || prev == 0x7F || prev == '\n')
        return true; // controls never join with what follows
    if (next < 0x80)
        return true;
    const auto gcb = u_getIntPropertyValue(UChar32(codePointAt(s, pos)), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

bool hasCharPrefix(QStringView s, QLatin1StringView prefix)
{
    // Only the end of the match needs the test, because inside the prefix ASCII follows ASCII,
    // which splits everywhere except between CR and LF.
    return s.startsWith(prefix) && isBoundaryAfterAscii(s, prefix.size());
}

namespace {

struct BreakIteratorDeleter {
    void operator()(UBreakIterator *it) const { ubrk_close(it); }
};

UBreakIterator *characterIterator()
{
    // The iterator carries its text and position, so threads can't share one. After a failed open
    // it stays null and the next call tries again.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorDeleter> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    return iterator.get();
}

bool isPlainAscii(char16_t u) { return u >= 0x20 && u < 0x7F; }

} // namespace

std::vector<qsizetype> graphemeStarts(QStringView s, qsizetype limit)
{
    std::vector<qsizetype> starts;
    starts.reserve(size_t(limit >= 0 ? std::min<qsizetype>(limit + 1, s.size() + 1) : s.size() + 1));
    UBreakIterator *it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to this text instead of copying it, so the iterator may be used only
    // while the view's data lives; each call sets its text afresh.
    if (it)
        ubrk_setText(it, reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()), &status);
    if (!it || U_FAILURE(status)) {
        // Without ICU's iterator, fall back to code points.
        qsizetype i = 0;
        while (i < s.size() && (limit < 0 || qsizetype(starts.size()) < limit)) {
            starts.push_back(i);
            i += codePointLength(s, i);
        }
        starts.push_back(i);
        return starts;
    }
    qsizetype pos = 0;
    const qsizetype n = s.size();
    while (pos < n) {
        // With limit 2, "abcd" gives 0, 1, 2: two starts and the end of the second character.
        if (limit >= 0 && qsizetype(starts.size()) == limit) {
            starts.push_back(pos);
            return starts;
        }
        starts.push_back(pos);
        // Printable ASCII followed by printable ASCII is always a boundary; ask ICU otherwise.
        if (isPlainAscii(s[pos].unicode()) && (pos + 1 == n || isPlainAscii(s[pos + 1].unicode()))) {
            ++pos;
            continue;
        }
        // Returns the first boundary after pos, so the loop moves forward on each pass.
        const int32_t next = ubrk_following(it, int32_t(pos));
        pos = next == UBRK_DONE ? n : qsizetype(next);
    }
    starts.push_back(n);
    return starts;
}

// A text of at most limit units can't hold more than limit characters, so it is counted whole.
// Otherwise one extra character is taken to show the excess: "abcdef" with limit 3 gives 4.
qsizetype graphemeCount(QStringView s, qsizetype limit)
{
    if (s.size() <= limit)
        return qsizetype(graphemeStarts(s).size()) - 1;
    return qsizetype(graphemeStarts(s, limit + 1).size()) - 1;
}

} // namespace halvern::textunits
