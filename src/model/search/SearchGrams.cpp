#include "model/search/SearchGrams.h"

#include <unicode/utf8.h>

#include <unordered_set>
#include <vector>

namespace halvern {

namespace {

// The byte lengths of the characters of a UTF-8 text, in order.
std::vector<std::string_view> characters(std::string_view utf8)
{
    std::vector<std::string_view> out;
    out.reserve(utf8.size());
    const auto *s = reinterpret_cast<const uint8_t *>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        (void)c;
        out.emplace_back(utf8.data() + start, size_t(i - start));
    }
    return out;
}

void appendHex(std::string &out, std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
}

// A character or a pair of them, exactly: up to eight bytes and the two lengths.
struct GramKey {
    uint64_t bytes = 0;
    uint8_t lengths = 0;
    bool operator==(const GramKey &) const = default;
};

struct GramKeyHash {
    size_t operator()(const GramKey &k) const { return std::hash<uint64_t>()(k.bytes * 31 + k.lengths); }
};

GramKey key(std::string_view first, std::string_view second)
{
    GramKey k;
    for (const char b : first)
        k.bytes = (k.bytes << 8) | static_cast<unsigned char>(b);
    for (const char b : second)
        k.bytes = (k.bytes << 8) | static_cast<unsigned char>(b);
    k.lengths = uint8_t(first.size() * 16 + second.size());
    return k;
}

} // namespace

std::string gramTokens(std::string_view foldedUtf8)
{
    const std::vector<std::string_view> chars = characters(foldedUtf8);
    // Most grams are of ASCII characters: those are told apart by a bit each (a save of a
    // streaming reply folds and splits it twice a second); the rest go through a set.
    std::vector<bool> asciiSeen(128 + 128 * 128, false);
    std::unordered_set<GramKey, GramKeyHash> seen;
    std::string out;
    out.reserve(foldedUtf8.size() * 4);
    auto ascii = [](std::string_view c) { return c.size() == 1 && !(static_cast<unsigned char>(c[0]) & 0x80); };
    auto add = [&](std::string_view first, std::string_view second) {
        if (ascii(first) && (second.empty() || ascii(second))) {
            const size_t bit = second.empty() ? size_t(first[0]) : 128 + size_t(first[0]) * 128 + size_t(second[0]);
            if (asciiSeen[bit])
                return;
            asciiSeen[bit] = true;
        } else if (!seen.insert(key(first, second)).second) {
            return;
        }
        if (!out.empty())
            out.push_back(' ');
        appendHex(out, first);
        appendHex(out, second);
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        add(chars[i], {});
        if (i + 1 < chars.size())
            add(chars[i], chars[i + 1]);
    }
    return out;
}

std::optional<std::string> gramToken(std::string_view foldedNeedle)
{
    const std::vector<std::string_view> chars = characters(foldedNeedle);
    if (chars.empty() || chars.size() > 2)
        return std::nullopt;
    std::string out;
    appendHex(out, foldedNeedle);
    return out;
}

} // namespace halvern
