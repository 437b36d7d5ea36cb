/*
 * Shows row r of the slice from row `first` + r of the source. `m_count` is the number of rows the
 * views have been told of, so it changes only inside a reset, a removal or an insertion.
 * Structural changes of the source, and changes of `first` or `size`, go through `refresh()`,
 * while plain data changes are mapped straight across.
 */
#include "ui/ModelSlice.h"

#include <algorithm>

namespace halvern {

ModelSlice::ModelSlice(QObject *parent) : QAbstractListModel(parent) {}

void ModelSlice::setSource(QAbstractItemModel *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    // A reset, since another source may bring other role names as well as other rows.
    beginResetModel();
    m_source = source;
    m_count = visibleCount();
    endResetModel();
    if (m_source) {
        connect(m_source, &QAbstractItemModel::dataChanged, this, &ModelSlice::onSourceDataChanged);
        connect(m_source, &QAbstractItemModel::rowsInserted, this, &ModelSlice::refresh);
        connect(m_source, &QAbstractItemModel::rowsRemoved, this, &ModelSlice::refresh);
        connect(m_source, &QAbstractItemModel::rowsMoved, this, &ModelSlice::refresh);
        connect(m_source, &QAbstractItemModel::modelReset, this, &ModelSlice::refresh);
        connect(m_source, &QAbstractItemModel::layoutChanged, this, &ModelSlice::refresh);
        connect(m_source, &QObject::destroyed, this, [this] { setSource(nullptr); });
    }
    emit sourceChanged();
}

void ModelSlice::setFirst(int first)
{
    first = std::max(0, first);
    if (first == m_first)
        return;
    m_first = first;
    refresh();
    emit firstChanged();
}

void ModelSlice::setSize(int size)
{
    size = std::max(0, size);
    if (size == m_size)
        return;
    m_size = size;
    refresh();
    emit sizeChanged();
}

int ModelSlice::visibleCount() const
{
    if (!m_source)
        return 0;
    // With 10 source rows, `first` 8 and `size` 4 this gives 2; with `first` 12 the difference is
    // -2 and gives 0.
    return std::clamp(m_source->rowCount() - m_first, 0, m_size);
}

void ModelSlice::refresh()
{
    const int count = visibleCount();
    const int kept = std::min(count, m_count);
    // Shrinking from 4 rows to 2 removes rows 2 to 3, then reports rows 0 to 1 as changed.
    if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    }
}

void ModelSlice::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // With `first` 8 and 4 rows shown, a change of source rows 5 to 9 becomes slice rows 0 to 1; a
    // change of rows 0 to 3 gives 0 to -5 and is dropped.
    const int from = std::max(topLeft.row(), m_first) - m_first;
    const int to = std::min(bottomRight.row(), m_first + m_count - 1) - m_first;
    if (from <= to)
        emit dataChanged(index(from), index(to), roles);
}

int ModelSlice::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant ModelSlice::data(const QModelIndex &index, int role) const
{
    if (!m_source || !index.isValid() || index.row() >= m_count)
        return {};
    return m_source->data(m_source->index(m_first + index.row(), 0), role);
}

QHash<int, QByteArray> ModelSlice::roleNames() const
{
    return m_source ? m_source->roleNames() : QHash<int, QByteArray>();
}

} // namespace halvern
