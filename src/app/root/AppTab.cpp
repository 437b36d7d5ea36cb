/*
 * Converts tabs to their stored text and back through one table; a tab without a row there would
 * be written as "chat", while text that matches no row, including different case, reads as no tab.
 */
#include "app/root/AppTab.h"

#include <array>

namespace halvern {

namespace {
constexpr std::array<std::pair<AppTab, const char *>, 5> tabNames{{
    {AppTab::chat, "chat"},
    {AppTab::image, "image"},
    {AppTab::video, "video"},
    {AppTab::library, "library"},
    {AppTab::settings, "settings"},
}};
} // namespace

QString rawValue(AppTab tab)
{
    for (const auto &[candidate, name] : tabNames)
        if (candidate == tab)
            return QString::fromLatin1(name);
    return QStringLiteral("chat");
}

std::optional<AppTab> appTabFromRaw(const QString &raw)
{
    for (const auto &[tab, name] : tabNames)
        if (raw == QLatin1String(name))
            return tab;
    return std::nullopt;
}

} // namespace halvern
