#include "model/search/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <string.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace halvern {

namespace {

// The fold of one code point, at most a few characters (for example "ﬃ" folds to "ffi").
struct FoldedChar {
    unsigned char length = 0;
    char bytes[15] = {};
};

FoldedChar computeFold(UChar32 cp)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text(cp);
    if (U_SUCCESS(status)) {
        // Decompose, fold, and decompose again: some foldings produce precomposed letters or marks.
        text = nfd->normalize(text, status);
        text.foldCase(U_FOLD_CASE_DEFAULT);
        UErrorCode again = U_ZERO_ERROR;
        text = nfd->normalize(text, again);
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int8_t type = u_charType(c);
        if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string utf8;
    kept.toUTF8String(utf8);
    FoldedChar out;
    if (utf8.size() > sizeof(out.bytes)) {
        // Never seen in practice; keep the character itself rather than cut a sequence.
        utf8.clear();
        icu::UnicodeString(cp).toUTF8String(utf8);
    }
    out.length = static_cast<unsigned char>(utf8.size());
    std::memcpy(out.bytes, utf8.data(), utf8.size());
    return out;
}

// Folds of the Basic Multilingual Plane, filled lazily one block of 256 code points at a time.
class FoldTable {
public:
    const FoldedChar &get(UChar32 cp)
    {
        Block &block = m_blocks[size_t(cp) >> 8];
        std::call_once(block.once, [&] {
            block.chars = std::make_unique<std::array<FoldedChar, 256>>();
            const UChar32 first = cp & ~0xff;
            for (UChar32 c = 0; c < 256; ++c)
                (*block.chars)[size_t(c)] = computeFold(first + c);
        });
        return (*block.chars)[size_t(cp) & 0xff];
    }

private:
    struct Block {
        std::once_flag once;
        std::unique_ptr<std::array<FoldedChar, 256>> chars;
    };
    std::array<Block, 256> m_blocks;
};

FoldTable &foldTable()
{
    static FoldTable table;
    return table;
}

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

bool isAscii(std::string_view text)
{
    const char *p = text.data();
    size_t n = text.size();
    // Four words per test: one branch per 32 bytes.
    while (n >= 32) {
        uint64_t words[4];
        std::memcpy(words, p, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
            return false;
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            return false;
        p += 8;
        n -= 8;
    }
    while (n--)
        if (static_cast<unsigned char>(*p++) & 0x80)
            return false;
    return true;
}

// Lower-cases eight ASCII bytes at once: a byte gains 0x20 when it lies in 'A'..'Z'.
inline uint64_t lowerAsciiWord(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t atLeastA = word + ones * (0x80 - 'A');
    const uint64_t aboveZ = word + ones * (0x7f - 'Z');
    const uint64_t upper = atLeastA & ~aboveZ & (ones * 0x80);
    return word | (upper >> 2);
}

// Walks a UTF-8 text as folding sees it: `ascii(bytes, count)` for its ASCII bytes as they are
// (eight at a time where it can, else one), `piece(bytes, length)` for the fold of every other
// character and for invalid bytes, which folding keeps. Stops at the first call that returns
// true, and returns whether one did.
template<typename Ascii, typename Piece>
bool walkFold(std::string_view utf8, Ascii &&ascii, Piece &&piece)
{
    const auto *s = reinterpret_cast<const uint8_t *>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    int32_t i = 0;
    while (i < length) {
        // Runs of ASCII, the common case even in accented text, eight bytes at a time.
        if (i + 8 <= length) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (!(word & 0x8080808080808080ull)) {
                if (ascii(reinterpret_cast<const char *>(s + i), size_t(8)))
                    return true;
                i += 8;
                continue;
            }
        }
        const int32_t start = i;
        if (s[i] < 0x80) {
            ++i;
            if (ascii(reinterpret_cast<const char *>(s + start), size_t(1)))
                return true;
            continue;
        }
        UChar32 cp;
        U8_NEXT(s, i, length, cp);
        if (cp < 0) {
            if (piece(reinterpret_cast<const char *>(s + start), size_t(i - start)))
                return true;
            continue;
        }
        const FoldedChar f = cp <= 0xffff ? foldTable().get(cp) : computeFold(cp);
        if (piece(f.bytes, size_t(f.length)))
            return true;
    }
    return false;
}

void appendFold(std::string &out, std::string_view utf8)
{
    walkFold(
        utf8,
        [&out](const char *bytes, size_t count) {
            if (count == 8) {
                uint64_t word;
                std::memcpy(&word, bytes, 8);
                word = lowerAsciiWord(word);
                out.append(reinterpret_cast<const char *>(&word), 8);
            } else {
                out.push_back(asciiLower(*bytes));
            }
            return false;
        },
        [&out](const char *bytes, size_t length) {
            out.append(bytes, length);
            return false;
        });
}

// How common a byte is in ordinary text (higher is more common); letters by English frequency.
int commonness(char c)
{
    static const char *const byFrequency = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ')
        return 100;
    if (const char *p = std::strchr(byFrequency, c); p && c)
        return 60 - int(p - byFrequency);
    return 0;
}

// Where the needle's least common ASCII byte is (the first of equals), or npos for a needle
// without ASCII.
size_t rarestAscii(std::string_view needle)
{
    size_t rarest = std::string_view::npos;
    for (size_t k = 0; k < needle.size(); ++k)
        if (!(static_cast<unsigned char>(needle[k]) & 0x80)
            && (rarest == std::string_view::npos || commonness(needle[k]) < commonness(needle[rarest])))
            rarest = k;
    return rarest;
}

bool matchesAt(const char *at, std::string_view needle)
{
    for (size_t k = 0; k < needle.size(); ++k)
        if (asciiLower(at[k]) != needle[k])
            return false;
    return true;
}

// Every position of byte `c` in the haystack, by memchr (vectorised in the C library).
template<typename F>
bool forEachByte(std::string_view hay, char c, F &&f)
{
    const char *p = hay.data();
    const char *end = p + hay.size();
    while (p < end) {
        const auto *hit = static_cast<const char *>(std::memchr(p, c, size_t(end - p)));
        if (!hit)
            return false;
        if (f(hit))
            return true;
        p = hit + 1;
    }
    return false;
}

// Case-insensitive search of a lower-case ASCII needle in an ASCII haystack, without copying:
// the needle's rarest byte is looked for with memchr (in both cases for a letter), and each hit
// is compared in full.
bool asciiContains(std::string_view hay, std::string_view needle)
{
    const size_t n = needle.size();
    if (n > hay.size())
        return false;
    const size_t pivot = rarestAscii(needle);
    const char *first = hay.data();
    const char *last = hay.data() + hay.size() - n; // the last possible start
    auto check = [&](const char *hit) {
        const char *start = hit - pivot;
        return start >= first && start <= last && matchesAt(start, needle);
    };
    const char c = needle[pivot];
    if (forEachByte(hay, c, check))
        return true;
    const char upper = asciiUpper(c);
    return upper != c && forEachByte(hay, upper, check);
}

// The byte of a folded needle that is least likely in folded text: its rarest ASCII letter, or
// for a needle without ASCII its last byte (the end of its last character, the most particular).
char pivotByte(std::string_view foldedNeedle)
{
    const size_t rarest = rarestAscii(foldedNeedle);
    return rarest == std::string_view::npos ? foldedNeedle.back() : foldedNeedle[rarest];
}

// Whether folding `utf8` could give the byte `pivot` at all: true as soon as one character
// folds to something holding it. Reads the text once without writing its fold, so texts that
// cannot hold the needle (most of them, when it is rare) are passed over quickly.
bool foldMayHold(std::string_view utf8, char pivot)
{
    const bool asciiPivot = !(static_cast<unsigned char>(pivot) & 0x80);
    if (asciiPivot) {
        if (std::memchr(utf8.data(), pivot, utf8.size()))
            return true;
        const char upper = asciiUpper(pivot);
        if (upper != pivot && std::memchr(utf8.data(), upper, utf8.size()))
            return true;
    }
    // ASCII bytes were looked at above; other characters may fold to ASCII too.
    return walkFold(
        utf8, [](const char *, size_t) { return false; },
        [pivot](const char *bytes, size_t length) { return std::memchr(bytes, pivot, length) != nullptr; });
}

// Folds the whole text and looks for the needle in it. Apart, so that the reuse of one buffer
// per thread costs nothing on the quick paths before it.
[[gnu::noinline]] bool foldAndFind(std::string_view haystack, std::string_view foldedNeedle)
{
    thread_local std::string folded;
    folded.clear();
    appendFold(folded, haystack);
    return ::memmem(folded.data(), folded.size(), foldedNeedle.data(), foldedNeedle.size()) != nullptr;
}

} // namespace

std::string foldUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    appendFold(out, utf8);
    return out;
}

std::string foldText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return foldUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

bool foldedContains(std::string_view haystack, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    if (isAscii(haystack)) {
        // An ASCII text folds to ASCII, so a needle with other characters cannot occur in it.
        if (!isAscii(foldedNeedle))
            return false;
        return asciiContains(haystack, foldedNeedle);
    }
    // Folding keeps ASCII letters in place (lower-cased), so an ASCII needle found among them is
    // in the fold too; and a text no character of which folds to the needle's rarest byte cannot
    // hold it. Only the texts left are folded whole.
    if (isAscii(foldedNeedle) && asciiContains(haystack, foldedNeedle))
        return true;
    if (!foldMayHold(haystack, pivotByte(foldedNeedle)))
        return false;
    return foldAndFind(haystack, foldedNeedle);
}

} // namespace halvern
