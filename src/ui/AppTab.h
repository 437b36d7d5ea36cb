#pragma once

#include "model/values/RawEnum.h"

#include <QString>

namespace halvern {

// The tabs of the application window, stored under "active_tab" (default "chat").
enum class AppTab { chat, image, video, library, settings };

// The window follows this default: other screens switch tabs by writing a tab's raw value to it.
inline const QString activeTabKey = QStringLiteral("active_tab");
// The settings window opens on, and follows, the pane whose raw value this default holds.
inline const QString settingsTabKey = QStringLiteral("mac.settings.tab");

template<>
struct RawEnumTraits<AppTab> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<AppTab, const char *>, 5> cases{{
        {AppTab::chat, "chat"},
        {AppTab::image, "image"},
        {AppTab::video, "video"},
        {AppTab::library, "library"},
        {AppTab::settings, "settings"},
    }};
};

// Exact and case-sensitive; any other text is no tab.
inline std::optional<AppTab> appTabFromRaw(QStringView raw)
{
    return fromRawValue<AppTab>(raw);
}

} // namespace halvern
