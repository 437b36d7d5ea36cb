#pragma once

#include <functional>

namespace halvern {

// What the character library screen offers the menu while it is shown.
struct RoleplayLibraryCommands {
    std::function<void()> importRoles;
    // Absent while the library holds no character of the user's own.
    std::function<void()> exportAll;
};

} // namespace halvern
