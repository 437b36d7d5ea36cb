#pragma once

#include "roleplay/RoleplayPortrait.h"

#include <QAbstractListModel>

namespace halvern {

// An album's pictures for the screens. Changes arrive in place: a replaced picture changes its
// row, a new one inserts a row, removals remove rows, so the views keep their delegates.
class RoleplayPortraitListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, StatusRole, StageRole, ParticipantIDRole, ParticipantNameRole };
    using QAbstractListModel::QAbstractListModel;

    const QList<RoleplayPortrait> &list() const { return m_list; }
    int count() const { return int(m_list.size()); }

    // Returns false (and notifies nobody) when the list equals the held one.
    bool assign(const QList<RoleplayPortrait> &list);
    void replace(qsizetype row, const RoleplayPortrait &portrait);
    void prepend(const RoleplayPortrait &portrait);
    // Removes every row with the id; true when one went.
    bool removeID(const QString &id);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<RoleplayPortrait> m_list;
};

} // namespace halvern
