/*
 * Lists the languages as rows and stores the chosen one. The choice is not cached: appLanguage
 * reads the store on each call, so the check mark follows whatever was written last. A choice goes
 * out through choose into the store, and the store's change signal brings it back as a refresh of
 * the rows.
 */
#include "settings/pages/LanguageSettingsModel.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

namespace halvern {

LanguageSettingsModel::LanguageSettingsModel(QObject *parent)
    : LanguageSettingsModel(UserDefaults::standard(), AppLanguage::allCases(), parent)
{
}

LanguageSettingsModel::LanguageSettingsModel(UserDefaults &defaults, QList<AppLanguage> options, QObject *parent)
    : QAbstractListModel(parent), m_defaults(defaults), m_options(std::move(options))
{
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key != QLatin1String(languageKey))
            return;
        emit appLanguageChanged();
        // The system row's title follows the new language; every check mark may move.
        if (!m_options.isEmpty())
            emit dataChanged(index(0), index(int(m_options.size()) - 1), {TitleRole, IsCheckedRole});
    });
}

int LanguageSettingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_options.size());
}

QVariant LanguageSettingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_options.size())
        return {};
    const AppLanguage language = m_options.at(index.row());
    const bool system = language == AppLanguage::system;
    switch (role) {
    case CodeRole: return language.rawValue();
    case Qt::DisplayRole:
    case TitleRole:
        // Language names are shown in their own language, never translated.
        return system ? localized(QStringLiteral("language.followSystem")) : language.nativeName().value_or(QString());
    case IsSystemRole: return system;
    // Compared as raw text, so a stored value that matches no option leaves every row unchecked.
    case IsCheckedRole: return language.rawValue() == appLanguage();
    case DetailRole: return system ? systemDetail() : QString();
    }
    return {};
}

QHash<int, QByteArray> LanguageSettingsModel::roleNames() const
{
    return {{CodeRole, "code"}, {TitleRole, "title"}, {IsSystemRole, "isSystem"}, {IsCheckedRole, "isChecked"},
            {DetailRole, "detail"}};
}

QString LanguageSettingsModel::appLanguage() const
{
    return m_defaults.stringOr(QLatin1String(languageKey), QStringLiteral("system"));
}

QString LanguageSettingsModel::systemDetail()
{
    // Two steps can come up empty, an unknown code or a language without a native name, and both
    // give an empty detail.
    const std::optional<AppLanguage> resolved = AppLanguage::fromRawValue(AppLanguage::resolvedSystemCode());
    if (!resolved)
        return QString();
    return resolved->nativeName().value_or(QString());
}

void LanguageSettingsModel::choose(int row)
{
    if (row < 0 || row >= m_options.size())
        return;
    const QString chosen = m_options.at(row).rawValue();
    // Read before the write, since afterwards the stored value would match the choice and a real
    // change would look like a repeat. The comparison is with an optional, not with appLanguage(),
    // whose fallback is "system": a missing value does not count as equal, even when the system
    // row is chosen.
    const bool same = m_defaults.string(QLatin1String(languageKey)) == std::optional<QString>(chosen);
    m_defaults.setString(QLatin1String(languageKey), chosen);
    // The store drops an equal write; the choice still takes effect again.
    if (same)
        LanguageObserver::shared().announce();
}

} // namespace halvern
