/*
 * Describes the settings panes through free functions without state: their title keys, symbols,
 * groups and searchable labels, and the filter behind the sidebar search. Group membership is
 * decided in groupOf() alone, and panesOf() derives each group's list from it. The filter starts
 * from that list and compares texts supplied by its callbacks, so nothing here depends on the
 * display language.
 */
#include "settings/window/MacSettingsPane.h"
#include "platform/text/SpacesAndTabs.h"

#include "model/search/TextFolding.h"

#include <algorithm>

namespace halvern {

QString titleKey(MacSettingsPane pane)
{
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // pane. Until it gets a case, such a pane would take the title after the switch, the one meant
    // for mcp.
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
    // Same shape as titleKey(): mcp leaves the switch for the last return, and so would a pane
    // without a case.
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
    // Covers providers, skills and mcp. A new pane also lands in tools, with no compiler hint,
    // unless it is listed above.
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
    // Keeps the order of allCases, so the sidebar order within a group is set there and not here.
    for (MacSettingsPane pane : allCases<MacSettingsPane>())
        if (groupOf(pane) == group)
            out.append(pane);
    return out;
}

MacSettingsPane selectedSettingsPane(const QString &stored)
{
    return fromRawValue<MacSettingsPane>(stored).value_or(MacSettingsPane::general);
}


// Returns keys, not display texts; the caller localizes them before they are searched. A setting
// added to a pane is found by its label only once its key is listed here.
QStringList settingLabelKeys(MacSettingsPane pane)
{
    switch (pane) {
    case MacSettingsPane::general:
        // The general form and the pages it opens.
        return {QStringLiteral("settings.section.chat"),  QStringLiteral("settings.section.data"),
                QStringLiteral("settings.section.personal"), QStringLiteral("settings.font"),
                QStringLiteral("settings.font.size"),     QStringLiteral("settings.font.reset"),
                QStringLiteral("settings.font.preview"),  QStringLiteral("settings.language"),
                QStringLiteral("language.section"),       QStringLiteral("settings.network"),
                QStringLiteral("settings.newChatModel"),  QStringLiteral("settings.showMascot"),
                QStringLiteral("settings.storage"),       QStringLiteral("settings.clear"),
                QStringLiteral("settings.privacy"),       QStringLiteral("settings.version"),
                QStringLiteral("update.auto"),            QStringLiteral("persona.title"),
                QStringLiteral("settings.stats.media"),   QStringLiteral("tab.chats")};
    case MacSettingsPane::account:
        return {QStringLiteral("account.username"), QStringLiteral("account.email"), QStringLiteral("account.signIn"),
                QStringLiteral("account.register"), QStringLiteral("account.row.keyConnected")};
    case MacSettingsPane::usage:
        return {QStringLiteral("usage.balance"), QStringLiteral("usage.requests"), QStringLiteral("usage.used"),
                QStringLiteral("usage.topUp")};
    case MacSettingsPane::providers:
        return {QStringLiteral("provider.add"), QStringLiteral("provider.section.models")};
    case MacSettingsPane::skills:
        return {QStringLiteral("skills.section.builtin"), QStringLiteral("skills.section.installed"),
                QStringLiteral("skills.install.folder"), QStringLiteral("skills.install.github"),
                QStringLiteral("skills.install.index")};
    case MacSettingsPane::mcp:
        return {QStringLiteral("mcp.add"), QStringLiteral("mcp.section.custom"), QStringLiteral("mcp.section.preset")};
    }
    // With no labels a pane can still be found by its title.
    return {};
}

QList<MacSettingsPane> visibleSettingsPanes(MacSettingsPaneGroup group, const QString &query,
                                            const std::function<QString(MacSettingsPane)> &titleOf,
                                            const std::function<QStringList(MacSettingsPane)> &labelsOf)
{
    const QString trimmed = trimSpacesAndTabs(query);
    const QList<MacSettingsPane> panes = panesOf(group);
    // A blank query returns before either callback is called.
    if (trimmed.isEmpty())
        return panes;
    // Folded once for all comparisons; the titles and labels are passed on as plain UTF-8.
    const std::string needle = foldText(trimmed);
    const auto matches = [&needle](const QString &text) { return foldedContains(text.toStdString(), needle); };
    QList<MacSettingsPane> out;
    for (MacSettingsPane pane : panes) {
        // Calling an empty std::function throws, hence the test. titleOf has no such test and must
        // be set whenever the query is not blank.
        const QStringList labels = labelsOf ? labelsOf(pane) : QStringList();
        // One hit is enough. If labelsOf gives "Top up" for usage, the query " TOP " is trimmed to
        // "TOP" and keeps usage whatever its title says.
        if (matches(titleOf(pane)) || std::any_of(labels.cbegin(), labels.cend(), matches))
            out.append(pane);
    }
    return out;
}

} // namespace halvern
