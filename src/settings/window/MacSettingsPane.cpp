#include "settings/window/MacSettingsPane.h"
#include "platform/text/SpacesAndTabs.h"

#include "model/search/TextFolding.h"

namespace halvern {

QString titleKey(MacSettingsPane pane)
{
    switch (pane) {
    case MacSettingsPane::general: return QStringLiteral("mac.settings.general");
    case MacSettingsPane::account: return QStringLiteral("account.title");
    case MacSettingsPane::usage: return QStringLiteral("usage.title");
    case MacSettingsPane::providers: return QStringLiteral("mac.settings.providers");
    case MacSettingsPane::skills: return QStringLiteral("skills.title");
    case MacSettingsPane::mcp: break;
    }
    return QStringLiteral("mcp.title");
}

QString symbolName(MacSettingsPane pane)
{
    switch (pane) {
    case MacSettingsPane::general: return QStringLiteral("gearshape");
    case MacSettingsPane::account: return QStringLiteral("person.crop.circle");
    case MacSettingsPane::usage: return QStringLiteral("gauge.with.dots.needle.33percent");
    case MacSettingsPane::providers: return QStringLiteral("key.horizontal");
    case MacSettingsPane::skills: return QStringLiteral("book.closed");
    case MacSettingsPane::mcp: break;
    }
    return QStringLiteral("puzzlepiece.extension");
}

MacSettingsPaneGroup groupOf(MacSettingsPane pane)
{
    switch (pane) {
    case MacSettingsPane::general:
    case MacSettingsPane::account:
    case MacSettingsPane::usage:
        return MacSettingsPaneGroup::preferences;
    default:
        return MacSettingsPaneGroup::tools;
    }
}

QString headerKey(MacSettingsPaneGroup group)
{
    return group == MacSettingsPaneGroup::preferences ? QStringLiteral("mac.settings.group.preferences")
                                                      : QStringLiteral("mac.settings.group.tools");
}

QList<MacSettingsPane> panesOf(MacSettingsPaneGroup group)
{
    QList<MacSettingsPane> out;
    for (MacSettingsPane pane : allCases<MacSettingsPane>())
        if (groupOf(pane) == group)
            out.append(pane);
    return out;
}

MacSettingsPane selectedSettingsPane(const QString &stored)
{
    return fromRawValue<MacSettingsPane>(stored).value_or(MacSettingsPane::general);
}


QList<MacSettingsPane> visibleSettingsPanes(MacSettingsPaneGroup group, const QString &query,
                                            const std::function<QString(MacSettingsPane)> &titleOf)
{
    const QString trimmed = trimSpacesAndTabs(query);
    const QList<MacSettingsPane> panes = panesOf(group);
    if (trimmed.isEmpty())
        return panes;
    const std::string needle = foldText(trimmed);
    QList<MacSettingsPane> out;
    for (MacSettingsPane pane : panes)
        if (foldedContains(titleOf(pane).toStdString(), needle))
            out.append(pane);
    return out;
}

} // namespace halvern
