#pragma once

#include "model/values/RawEnum.h"

namespace halvern {

// The main window's mode, stored as its raw value under "mac.chatMode" (default "chat").
enum class MacChatMode { chat, code, roleplay };

template<>
struct RawEnumTraits<MacChatMode> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<MacChatMode, const char *>, 3> cases{{
        {MacChatMode::chat, "chat"},
        {MacChatMode::code, "code"},
        {MacChatMode::roleplay, "roleplay"},
    }};
};

inline constexpr const char *macChatModeKey = "mac.chatMode";

// Exact, case-sensitive: "Chat" is no mode at all.
inline std::optional<MacChatMode> macChatModeFromRaw(QStringView raw)
{
    return fromRawValue<MacChatMode>(raw);
}
// The stored mode; an unrecognised stored text gives none and stays as it is.
std::optional<MacChatMode> storedMacChatMode();
void storeMacChatMode(MacChatMode mode);

} // namespace halvern
