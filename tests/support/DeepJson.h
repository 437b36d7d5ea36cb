#pragma once

#include <string>

namespace halvern::test {

// `depth` arrays inside one another around `inner`: the shape of the hostile inputs that would
// overflow the stack of any recursive reader.
inline std::string nestedArrays(int depth, const std::string &inner = std::string())
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

} // namespace halvern::test
