/*
 * Turns each new list into the smallest row changes by position: the surplus end is removed,
 * differing rows are overwritten, and new rows are appended. Views thus keep the items of rows
 * that stay.
 */
#include "ui/ValueListModel.h"

#include <algorithm>

namespace halvern {

ValueListModel::ValueListModel(QObject *parent) : QAbstractListModel(parent) {}

void ValueListModel::setValues(const QVariantList &values)
{
    const qsizetype kept = std::min(values.size(), m_values.size());
    bool changed = values.size() != m_values.size();
    if (values.size() < m_values.size()) {
        beginRemoveRows({}, int(values.size()), int(m_values.size() - 1));
        m_values.resize(values.size());
        endRemoveRows();
    }
    // Runs of changed rows are reported together.
    qsizetype runStart = -1;
    // Goes one step past the last kept row, so a run reaching the end is closed too. From [a, b,
    // c] to [a, x, y], rows 1 and 2 differ and step 3 reports them as one run.
    for (qsizetype row = 0; row <= kept; ++row) {
        const bool differs = row < kept && m_values.at(row) != values.at(row);
        if (differs) {
            m_values[row] = values.at(row);
            changed = true;
            if (runStart < 0)
                runStart = row;
        } else if (runStart >= 0) {
            emit dataChanged(index(int(runStart)), index(int(row - 1)));
            runStart = -1;
        }
    }
    if (values.size() > m_values.size()) {
        // Row numbers are inclusive: growing from 2 values to 5 inserts rows 2 to 4.
        beginInsertRows({}, int(m_values.size()), int(values.size() - 1));
        m_values.append(values.mid(m_values.size()));
        endInsertRows();
    }
    if (changed)
        emit valuesChanged();
}

int ValueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant ValueListModel::data(const QModelIndex &index, int role) const
{
    // Values are given under the one role that roleNames() calls "modelData".
    if (!index.isValid() || index.row() >= m_values.size() || role != Qt::UserRole)
        return {};
    return m_values.at(index.row());
}

QHash<int, QByteArray> ValueListModel::roleNames() const
{
    return {{Qt::UserRole, "modelData"}};
}

} // namespace halvern
