#pragma once

#include <QString>

#include <array>
#include <optional>

namespace halvern {

// The main window's mode, stored as its raw value under "mac.chatMode" (default "chat").
enum class MacChatMode { chat, code, roleplay };

inline constexpr std::array<MacChatMode, 3> allMacChatModes{MacChatMode::chat, MacChatMode::code,
                                                           MacChatMode::roleplay};

inline constexpr const char *macChatModeKey = "mac.chatMode";

QString rawValue(MacChatMode mode);
// Exact, case-sensitive: "Chat" is no mode at all.
std::optional<MacChatMode> macChatModeFromRaw(const QString &raw);
// The stored mode; an unrecognised stored text gives none and stays as it is.
std::optional<MacChatMode> storedMacChatMode();
void storeMacChatMode(MacChatMode mode);

} // namespace halvern
