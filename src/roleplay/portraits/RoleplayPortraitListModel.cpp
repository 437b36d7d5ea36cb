/*
 * Feeds an album's pictures to item views and turns each change of the held list into the
 * narrowest model signal that fits. A whole new list comes in through assign, which either redraws
 * single rows through replace or resets the model; prepend and removeID change rows around an
 * existing list. Each change to the list sits between the begin and end calls Qt requires, and
 * countChanged follows once the rows are settled.
 */
#include "roleplay/portraits/RoleplayPortraitListModel.h"

namespace halvern {

bool RoleplayPortraitListModel::assign(const QList<RoleplayPortrait> &list)
{
    if (list == m_list)
        return false;
    // Order counts as well as membership: held [a, b] against [a, b'] with the same ids signals
    // row 1 alone, while [b, a] fails at row 0 and takes the reset below.
    bool sameIDs = list.size() == m_list.size();
    for (qsizetype i = 0; sameIDs && i < list.size(); ++i)
        sameIDs = list[i].id == m_list[i].id;
    if (sameIDs) {
        // The same pictures in the same order: only the rows that changed are redrawn.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!(list[i] == m_list[i]))
                replace(i, list[i]);
        return true;
    }
    beginResetModel();
    m_list = list;
    endResetModel();
    emit countChanged();
    return true;
}

// The row must already exist, since it is used as an index unchecked. The count cannot change
// here, so countChanged stays silent.
void RoleplayPortraitListModel::replace(qsizetype row, const RoleplayPortrait &portrait)
{
    m_list[row] = portrait;
    const QModelIndex at = index(int(row));
    emit dataChanged(at, at);
}

void RoleplayPortraitListModel::prepend(const RoleplayPortrait &portrait)
{
    beginInsertRows({}, 0, 0);
    m_list.prepend(portrait);
    endInsertRows();
    emit countChanged();
}

bool RoleplayPortraitListModel::removeID(const QString &id)
{
    bool removed = false;
    // Walking from the end keeps the unvisited indexes valid: removing x from [x, y, x] takes row
    // 2, then row 0.
    for (qsizetype i = m_list.size() - 1; i >= 0; --i) {
        if (m_list[i].id != id)
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_list.removeAt(i);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        emit countChanged();
    return removed;
}

int RoleplayPortraitListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; a valid parent is a row, which has
    // no children.
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant RoleplayPortraitListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    const RoleplayPortrait &portrait = m_list[index.row()];
    switch (role) {
    case IdRole:
        return portrait.id;
    case KindRole:
        return RoleplayPortrait::rawValue(portrait.kind);
    case StatusRole:
        return RoleplayPortrait::rawValue(portrait.status);
    case StageRole:
        return portrait.stage ? RoleplayAffection::rawValue(*portrait.stage) : QString();
    case ParticipantIDRole:
        return portrait.participantID.value_or(QString());
    case ParticipantNameRole:
        return portrait.participantName;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoleplayPortraitListModel::roleNames() const
{
    return {{IdRole, "portraitID"},         {KindRole, "kind"},
            {StatusRole, "status"},         {StageRole, "stage"},
            {ParticipantIDRole, "participantID"}, {ParticipantNameRole, "participantName"}};
}

} // namespace halvern
