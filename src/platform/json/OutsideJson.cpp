/*
 * Puts a depth limit in front of nlohmann's parser: the text is scanned first and parsed only if
 * it passes. Values that are already built are measured by a separate walk that keeps its own
 * stack on the heap.
 */
#include "platform/json/OutsideJson.h"

#include <utility>
#include <vector>

namespace halvern::OutsideJson {

bool nestsTooDeep(std::string_view text)
{
    int depth = 0;
    // Brackets inside strings do not nest, so "[[" in quotes adds nothing, and an escaped quote
    // does not end the string.
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool nestsDeeperThan(const nlohmann::json &value, int levels)
{
    // Each entry: a container and the level it is on.
    std::vector<std::pair<const nlohmann::json *, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        // With `levels` 1, [[1]] has its inner array on level 2 and gives true, while [1] gives
        // false.
        if (level > levels)
            return true;
        for (const nlohmann::json &child : *node)
            if (child.is_structured())
                pending.emplace_back(&child, level + 1);
    }
    return false;
}

std::optional<nlohmann::json> parse(std::string_view text)
{
    if (nestsTooDeep(text))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    // Only malformed text is discarded; the text "null" is valid and returns a JSON null.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace halvern::OutsideJson
