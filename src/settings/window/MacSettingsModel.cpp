/*
 * Holds no copy of the selected pane: the getters read the stored default each time, select() only
 * writes it, and the change comes back through onDefaultChanged(), which tells QML to read again.
 * The sidebar rows are likewise rebuilt on each read from the query and the display language. Pane
 * models are made on request and given away, so nothing here tracks them.
 */
#include "settings/window/MacSettingsModel.h"

#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "settings/general/MacGeneralSettingsModel.h"
#include "settings/mcp/MCPSettingsModel.h"
#include "settings/providers/ProviderListModel.h"
#include "settings/skills/SkillsSettingsModel.h"
#include "settings/window/AppUpdater.h"
#include "ui/AppTab.h"

#include <QQmlEngine>

namespace halvern {

namespace {
const QString &tabKey = settingsTabKey;

template<typename T>
QObject *handedToQml(T *model)
{
    // The engine may delete the model once no script refers to it and it has no parent, so C++
    // code must not keep the pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}
} // namespace

MacSettingsModel::MacSettingsModel(QObject *parent)
    : MacSettingsModel(UserDefaults::standard(),
                       [] {
                           // A launch may still be opening the store in the background.
                           DataSpaceStore::shared().waitUntilReady();
                           // Runs on each call of the supplier, not at construction, so opening
                           // the window does not itself wait for the store.
                           return DataSpaceStore::shared().container()->mainContext();
                       },
                       AppUpdater::shared(),
                       parent)
{
}

// Both references are kept, so the defaults and the updater must outlive this object.
MacSettingsModel::MacSettingsModel(UserDefaults &defaults, ContextSupplier context, AppUpdater &updater,
                                   QObject *parent)
    : QObject(parent), m_defaults(defaults), m_context(std::move(context)), m_updater(updater)
{
    connect(&m_defaults, &UserDefaults::changed, this, &MacSettingsModel::onDefaultChanged);
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this,
            &MacSettingsModel::onLanguageChanged);
}

QString MacSettingsModel::selectedPane() const
{
    return rawValue(selectedSettingsPane(m_defaults.stringOr(tabKey, QStringLiteral("general"))));
}

QString MacSettingsModel::detailTitle() const
{
    return localized(titleKey(selectedSettingsPane(m_defaults.stringOr(tabKey, QStringLiteral("general")))));
}

void MacSettingsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Stored before the signals, as bindings read it back while they run. It is kept untrimmed;
    // the pane filter trims its own copy.
    m_query = query;
    emit queryChanged();
    emit sectionsChanged();
}

QVariantList MacSettingsModel::sections() const
{
    const auto title = [](MacSettingsPane pane) { return localized(titleKey(pane)); };
    const auto labels = [](MacSettingsPane pane) {
        QStringList texts;
        for (const QString &key : settingLabelKeys(pane))
            texts << localized(key);
        return texts;
    };
    QVariantList out;
    for (MacSettingsPaneGroup group : allCases<MacSettingsPaneGroup>()) {
        // A group with no match is left out whole, header included, which is what lets
        // showsNoResults() test for an empty list.
        const QList<MacSettingsPane> visible = visibleSettingsPanes(group, m_query, title, labels);
        if (visible.isEmpty())
            continue;
        QVariantList panes;
        for (MacSettingsPane pane : visible)
            panes.append(QVariantMap{{QStringLiteral("pane"), rawValue(pane)},
                                     {QStringLiteral("title"), title(pane)},
                                     {QStringLiteral("symbol"), symbolName(pane)}});
        out.append(QVariantMap{{QStringLiteral("group"), rawValue(group)},
                               {QStringLiteral("header"), localized(headerKey(group))},
                               {QStringLiteral("panes"), panes}});
    }
    return out;
}

bool MacSettingsModel::showsNoResults() const
{
    return sections().isEmpty();
}

void MacSettingsModel::select(const QString &pane)
{
    // No signal is sent from here; selectionChanged follows when the defaults report the key.
    if (fromRawValue<MacSettingsPane>(pane))
        m_defaults.setString(tabKey, pane);
}

QObject *MacSettingsModel::makeGeneralModel() const
{
    // The context is fetched now, so a model made later gets whatever context is current then.
    return handedToQml(new MacGeneralSettingsModel(m_context(), m_defaults, m_updater));
}

QObject *MacSettingsModel::makeProviderListModel() const
{
    return handedToQml(new ProviderListModel(m_context(), ProviderCategory::chat));
}

QObject *MacSettingsModel::makeMCPModel() const
{
    return handedToQml(new MCPSettingsModel());
}

QObject *MacSettingsModel::makeSkillsModel() const
{
    return handedToQml(new SkillsSettingsModel());
}

void MacSettingsModel::onDefaultChanged(const QString &key)
{
    if (key == tabKey)
        emit selectionChanged();
}

void MacSettingsModel::onLanguageChanged()
{
    // The pane is the same, but detailTitle shares this signal and its text is localized.
    emit selectionChanged();
    // Titles and labels are searched in the display language, so the same query may now keep other
    // panes.
    emit sectionsChanged();
}

} // namespace halvern
