#include "CodePanelRows.h"

#include <QSet>

namespace halvern {

int CodePanelRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CodePanelRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case RowKindRole:
        return row.kind;
    case RowRole:
        return row.values;
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> CodePanelRows::roleNames() const
{
    return {{RowKindRole, "rowKind"}, {RowRole, "row"}, {KeyRole, "rowKey"}};
}

void CodePanelRows::update(QList<Row> rows)
{
    // The keys still ahead in the new list: an old row whose key is not among them goes; a new
    // row whose key the old list does not hold at this place comes in. Rows that stay keep their
    // place in the view and only get a data change when their values differ.
    QSet<QString> ahead;
    ahead.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        ahead.insert(row.key);

    qsizetype at = 0;
    qsizetype next = 0;
    while (next < rows.size()) {
        qsizetype gone = at;
        while (gone < m_rows.size() && !ahead.contains(m_rows.at(gone).key))
            ++gone;
        if (gone > at) {
            beginRemoveRows({}, int(at), int(gone - 1));
            m_rows.remove(at, gone - at);
            endRemoveRows();
        }
        if (at < m_rows.size() && m_rows.at(at).key == rows.at(next).key) {
            Row &row = rows[next++];
            ahead.remove(row.key);
            if (m_rows.at(at).values != row.values) {
                m_rows[at].values = std::move(row.values);
                const QModelIndex changed = index(int(at));
                emit dataChanged(changed, changed, {RowRole});
            }
            ++at;
            continue;
        }
        // A run of new rows goes in at once, up to the next row the list already holds here.
        const QString here = at < m_rows.size() ? m_rows.at(at).key : QString();
        qsizetype end = next;
        while (end < rows.size() && (here.isNull() || rows.at(end).key != here))
            ahead.remove(rows.at(end++).key);
        beginInsertRows({}, int(at), int(at + end - next - 1));
        m_rows.insert(at, end - next, Row{});
        for (qsizetype i = next; i < end; ++i)
            m_rows[at + i - next] = std::move(rows[i]);
        endInsertRows();
        at += end - next;
        next = end;
    }
    if (at < m_rows.size()) {
        beginRemoveRows({}, int(at), int(m_rows.size() - 1));
        m_rows.remove(at, m_rows.size() - at);
        endRemoveRows();
    }
}

} // namespace halvern
