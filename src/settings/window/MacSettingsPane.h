#pragma once

#include "model/values/RawEnum.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace halvern {

// The panes of the settings window; the raw value is what "mac.settings.tab" stores.
enum class MacSettingsPane { general, account, usage, providers, skills, mcp };
// The sidebar's two groups.
enum class MacSettingsPaneGroup { preferences, tools };

template<>
struct RawEnumTraits<MacSettingsPane> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<MacSettingsPane, const char *>, 6> cases{{
        {MacSettingsPane::general, "general"},
        {MacSettingsPane::account, "account"},
        {MacSettingsPane::usage, "usage"},
        {MacSettingsPane::providers, "providers"},
        {MacSettingsPane::skills, "skills"},
        {MacSettingsPane::mcp, "mcp"},
    }};
};

template<>
struct RawEnumTraits<MacSettingsPaneGroup> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<MacSettingsPaneGroup, const char *>, 2> cases{{
        {MacSettingsPaneGroup::preferences, "preferences"},
        {MacSettingsPaneGroup::tools, "tools"},
    }};
};

QString titleKey(MacSettingsPane pane);
QString symbolName(MacSettingsPane pane);
MacSettingsPaneGroup groupOf(MacSettingsPane pane);
QString headerKey(MacSettingsPaneGroup group);
QList<MacSettingsPane> panesOf(MacSettingsPaneGroup group);

// The pane a stored text names: only an exact raw value names one; anything else shows general.
MacSettingsPane selectedSettingsPane(const QString &stored);

// The keys of the settings a pane (and the pages it opens) shows, which the search also reads.
QStringList settingLabelKeys(MacSettingsPane pane);

// The panes of `group` whose title (given by `titleOf`) or one of whose setting labels (given by
// `labelsOf`, when set) contains the query, folded for case and diacritics, after trimming
// spaces and tabs (not line breaks) at both ends. A query that is empty after trimming keeps
// every pane.
QList<MacSettingsPane> visibleSettingsPanes(MacSettingsPaneGroup group, const QString &query,
                                            const std::function<QString(MacSettingsPane)> &titleOf,
                                            const std::function<QStringList(MacSettingsPane)> &labelsOf = {});

} // namespace halvern
