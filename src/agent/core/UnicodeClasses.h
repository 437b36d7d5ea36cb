#pragma once

namespace halvern {

// A letter, mark or number, as Unicode's alphanumeric set counts one scalar; shared by the shell
// command names and the skill folder names.
bool isAlphanumericScalar(char32_t c);

} // namespace halvern
