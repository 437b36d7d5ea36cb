#include "app/navigation/MacChatMode.h"

#include "platform/defaults/UserDefaults.h"

namespace halvern {

QString rawValue(MacChatMode mode)
{
    switch (mode) {
    case MacChatMode::chat:
        return QStringLiteral("chat");
    case MacChatMode::code:
        return QStringLiteral("code");
    case MacChatMode::roleplay:
        return QStringLiteral("roleplay");
    }
    return QStringLiteral("chat");
}

std::optional<MacChatMode> macChatModeFromRaw(const QString &raw)
{
    for (MacChatMode mode : allMacChatModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<MacChatMode> storedMacChatMode()
{
    return macChatModeFromRaw(UserDefaults::standard().stringOr(macChatModeKey, QStringLiteral("chat")));
}

void storeMacChatMode(MacChatMode mode)
{
    UserDefaults::standard().setString(macChatModeKey, rawValue(mode));
}

} // namespace halvern
