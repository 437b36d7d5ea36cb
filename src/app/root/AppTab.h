#pragma once

#include "model/values/RawEnum.h"

namespace halvern {

// The tabs of the application window, stored under "active_tab" (default "chat").
enum class AppTab { chat, image, video, library, settings };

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
