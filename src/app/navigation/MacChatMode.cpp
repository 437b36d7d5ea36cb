/*
 * Keeps the main window's mode in the shared user defaults, converting between the enum and its
 * raw text.
 */
#include "app/navigation/MacChatMode.h"

#include "platform/defaults/UserDefaults.h"

namespace halvern {

std::optional<MacChatMode> storedMacChatMode()
{
    return macChatModeFromRaw(UserDefaults::standard().stringOr(macChatModeKey, QStringLiteral("chat")));
}

void storeMacChatMode(MacChatMode mode)
{
    UserDefaults::standard().setString(macChatModeKey, rawValue(mode));
}

} // namespace halvern
