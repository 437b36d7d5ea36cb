#pragma once

#include "app/navigation/MacDestination.h"

#include <QString>

#include <functional>
#include <optional>

namespace halvern {

// What a main window offers the menu commands. Built afresh on every evaluation of the window,
// so its flags and the presence of the optional actions describe the window at that moment.
struct MacWindowActions {
    std::function<void()> newConversation;
    bool isRoleplay = false;
    // Only while in roleplay mode and signed in.
    std::function<void()> newCharacter;
    std::function<void()> newGroupChat;
    bool isSidebarVisible = true;
    std::function<void()> toggleSidebar;
    std::function<void(const MacDestination &)> navigate;
    // A pane's raw value, or none for the last shown pane.
    std::function<void(const std::optional<QString> &)> openSettings;
};

} // namespace halvern
