#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// JSON that comes from outside (providers, the maker's service, MCP peers, files on disk).
// nlohmann's parser does not recurse, but copying, dumping and comparing a value do, one stack
// frame per level: a few kilobytes of "[[[[…" would overflow the stack long after the parse
// succeeded. Every reader of outside JSON therefore refuses, before parsing, a text that nests
// deeper than one limit, and treats it exactly as text that is not JSON.
namespace halvern::OutsideJson {

// Arrays and objects inside one another; the 257th level is refused.
inline constexpr int maxDepth = 256;

// Whether the text opens more than maxDepth arrays or objects inside one another, judged by a
// scan of the brackets outside strings (no recursion, no allocation). Unbalanced or invalid
// text is judged the same way; the parse refuses it anyway.
bool nestsTooDeep(std::string_view text);
inline bool nestsTooDeep(const QByteArray &text) { return nestsTooDeep(std::string_view(text.constData(), size_t(text.size()))); }

// Whether a value holds more than `levels` arrays or objects inside one another (a scalar has
// none), walked without recursion.
bool nestsDeeperThan(const nlohmann::json &value, int levels);

// The value of one complete JSON text; nothing when the text is not JSON or nests too deep.
std::optional<nlohmann::json> parse(std::string_view text);
inline std::optional<nlohmann::json> parse(const QByteArray &text) { return parse(std::string_view(text.constData(), size_t(text.size()))); }

} // namespace halvern::OutsideJson
