#pragma once

#include <QString>

#include <optional>

namespace halvern {

// The tabs of the application window, stored under "active_tab" (default "chat").
enum class AppTab { chat, image, video, library, settings };

QString rawValue(AppTab tab);
// Exact and case-sensitive; any other text is no tab.
std::optional<AppTab> appTabFromRaw(const QString &raw);

} // namespace halvern
