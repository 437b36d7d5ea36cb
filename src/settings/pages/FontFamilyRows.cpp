#include "settings/pages/FontFamilyRows.h"

#include "platform/i18n/Localization.h"

namespace halvern {

FontFamilyRows::FontFamilyRows(QObject *parent) : QAbstractListModel(parent)
{
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this,
            [this] { emit dataChanged(index(0), index(0), {TitleRole}); });
}

int FontFamilyRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FontFamilyRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const bool system = index.row() == 0;
    const QString family = familyAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return system ? localized(QStringLiteral("settings.font.system")) : family;
    case FamilyRole: return family;
    case IsSystemRole: return system;
    case IsCheckedRole: return family == m_checked;
    }
    return {};
}

QHash<int, QByteArray> FontFamilyRows::roleNames() const
{
    return {{FamilyRole, "family"}, {TitleRole, "title"}, {IsSystemRole, "isSystem"}, {IsCheckedRole, "isChecked"}};
}

QString FontFamilyRows::familyAt(int row) const
{
    return row > 0 && row <= m_families.size() ? m_families.at(row - 1) : QString();
}

void FontFamilyRows::setFamilies(const QStringList &families)
{
    if (families == m_families)
        return;
    const bool countChanges = families.size() != m_families.size();
    beginResetModel();
    m_families = families;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void FontFamilyRows::setChecked(const QString &family)
{
    if (family == m_checked)
        return;
    const int before = rowOf(m_checked);
    m_checked = family;
    const int after = rowOf(m_checked);
    for (int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {IsCheckedRole});
    }
}

int FontFamilyRows::rowOf(const QString &family) const
{
    if (family.isEmpty())
        return 0;
    const qsizetype at = m_families.indexOf(family);
    return at < 0 ? -1 : int(at) + 1;
}

} // namespace halvern
