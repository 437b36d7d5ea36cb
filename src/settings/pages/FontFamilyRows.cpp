#include "settings/pages/FontFamilyRows.h"

#include "platform/i18n/Localization.h"

#include <QSet>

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
    const qsizetype countBefore = m_families.size();
    // A keystroke narrows or widens the same ordered list: moving only the rows that come and go
    // keeps the list's other delegates, where a reset would rebuild every one of them.
    if (!removeRowsMissingFrom(families) || !insertRowsMissingFrom(families)) {
        beginResetModel();
        m_families = families;
        endResetModel();
    }
    if (m_families.size() != countBefore)
        emit countChanged();
}

bool FontFamilyRows::removeRowsMissingFrom(const QStringList &families)
{
    const QSet<QString> kept(families.begin(), families.end());
    // From the end, so the rows still to look at keep their indexes; one signal per run.
    for (qsizetype end = m_families.size(); end > 0;) {
        if (kept.contains(m_families.at(end - 1))) {
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > 0 && !kept.contains(m_families.at(start - 1)))
            --start;
        beginRemoveRows({}, int(start) + 1, int(end));
        m_families.remove(start, end - start);
        endRemoveRows();
        end = start;
    }
    // What is left must be in the new order, or the rows cannot be kept.
    qsizetype at = 0;
    for (const QString &family : families) {
        if (at < m_families.size() && m_families.at(at) == family)
            ++at;
    }
    return at == m_families.size();
}

bool FontFamilyRows::insertRowsMissingFrom(const QStringList &families)
{
    for (qsizetype at = 0; at < families.size();) {
        if (at < m_families.size() && m_families.at(at) == families.at(at)) {
            ++at;
            continue;
        }
        // A run of new families up to the next one already shown (or the end).
        const QString next = at < m_families.size() ? m_families.at(at) : QString();
        qsizetype end = at;
        while (end < families.size() && (next.isNull() || families.at(end) != next))
            ++end;
        if (end == at)
            return false;
        beginInsertRows({}, int(at) + 1, int(end));
        for (qsizetype i = at; i < end; ++i)
            m_families.insert(i, families.at(i));
        endInsertRows();
        at = end;
    }
    return m_families == families;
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
