/*
 * Maps a half-open window [m_first, m_end) of a document's blocks to list rows, so model row r
 * stands for document row m_first + r. setSpan moves the window by removing and inserting rows at
 * its ends, and documentRowsChanged turns document rows into model rows for dataChanged. data
 * reads from the document at the moment a view asks; no copy of a block is kept here.
 */
#include "chat/markdown/LiveBlockModel.h"

#include "chat/markdown/MarkdownDocument.h"

#include <algorithm>

namespace halvern {

LiveBlockModel::LiveBlockModel(const MarkdownDocument *document)
    : QAbstractListModel(const_cast<MarkdownDocument *>(document)), m_document(document)
{
}

void LiveBlockModel::setSpan(qsizetype first, qsizetype end)
{
    // An end below first counts as an empty span at first.
    end = std::max(first, end);
    if (first >= m_end || end <= m_first) {
        // Apart from the old span (or either is empty): nothing is kept.
        if (m_end > m_first) {
            beginRemoveRows({}, 0, int(m_end - m_first - 1));
            m_end = m_first;
            endRemoveRows();
        }
        m_first = m_end = first;
        if (end > first) {
            beginInsertRows({}, 0, int(end - first - 1));
            m_end = end;
            endInsertRows();
        }
        return;
    }
    // Rows are cut before others are added, and each step counts from the m_first the step before
    // left. From [10, 20) to [15, 25), the front cut removes rows 0 to 4, then the tail inserts
    // rows 5 to 9.
    if (end < m_end) {
        beginRemoveRows({}, int(end - m_first), int(m_end - m_first - 1));
        m_end = end;
        endRemoveRows();
    }
    if (first > m_first) {
        beginRemoveRows({}, 0, int(first - m_first - 1));
        m_first = first;
        endRemoveRows();
    }
    if (first < m_first) {
        beginInsertRows({}, 0, int(m_first - first - 1));
        m_first = first;
        endInsertRows();
    }
    if (end > m_end) {
        beginInsertRows({}, int(m_end - m_first), int(end - m_first - 1));
        m_end = end;
        endInsertRows();
    }
}

void LiveBlockModel::documentRowsChanged(qsizetype from, qsizetype to)
{
    // With [10, 20) shown, document rows 5 to 12 become model rows 0 to 2. A range wholly outside
    // the span leaves from above to, and nothing is emitted.
    from = std::max(from, m_first);
    to = std::min(to, m_end - 1);
    if (from <= to)
        emit dataChanged(index(int(from - m_first)), index(int(to - m_first)));
}

int LiveBlockModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_end - m_first); }

QVariant LiveBlockModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype row = m_first + index.row();
    switch (role) {
    case BlockIndexRole: return int(row);
    case KindRole: return MarkdownBlock::kindName(m_document->blockAt(row).kind);
    case TopPaddingRole: return m_document->topPaddingAt(row);
    case RevisionRole: return m_document->revisionAt(row);
    default: return {};
    }
}

QHash<int, QByteArray> LiveBlockModel::roleNames() const
{
    // Named apart from the block view's own properties, which the delegate sets from them.
    return {{BlockIndexRole, "blockIndex"}, {KindRole, "blockKind"}, {TopPaddingRole, "blockTopPadding"},
            {RevisionRole, "blockRevision"}};
}

} // namespace halvern
