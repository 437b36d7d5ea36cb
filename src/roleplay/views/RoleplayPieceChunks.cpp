/*
 * Groups the rows of a pieces model into consecutive chunks, each a small list model that reads
 * through to its source. The outer model listens to the source's signals and passes each change on
 * as row changes inside a chunk, as whole chunks added or removed, or as a reset. Every chunk but
 * the last holds exactly `size` pieces, which is what lets a piece's row be divided by `size` to
 * find its chunk. Growth and removal are handled at the end of the source only, and each chunk's
 * m_count has to follow them.
 */
#include "RoleplayPieceChunks.h"

#include "RoleplayLinePieces.h"

#include <algorithm>

namespace halvern {

// The owner is the QObject parent although m_chunks also holds the chunk by unique pointer. A
// chunk released for later deletion is thus still deleted with the owner if that goes first, and
// m_owner does not dangle.
RoleplayPieceChunk::RoleplayPieceChunk(RoleplayPieceChunks &owner, int first)
    : QAbstractListModel(&owner), m_owner(owner), m_first(first)
{
}

int RoleplayPieceChunk::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant RoleplayPieceChunk::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    // Chunk rows count from m_first: row 1 of a chunk starting at piece 8 is piece 9.
    const QModelIndex piece = m_owner.pieces().index(m_first + index.row(), 0);
    // The very first piece of the line starts a segment but gets no gap, as nothing stands above
    // it.
    if (role == gapAboveRole)
        return m_first + index.row() > 0 && piece.data(RoleplayLinePieces::startsSegmentRole).toBool();
    return piece.data(role);
}

QHash<int, QByteArray> RoleplayPieceChunk::roleNames() const
{
    QHash<int, QByteArray> names = m_owner.pieces().roleNames();
    names.insert(gapAboveRole, "gapAbove");
    return names;
}

RoleplayPieceChunks::RoleplayPieceChunks(QAbstractItemModel &pieces, QObject *parent)
    : QAbstractListModel(parent), m_pieces(pieces)
{
    // modelReset arrives after the source has its new rows, so rebuild can count them.
    connect(&pieces, &QAbstractItemModel::modelReset, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(&pieces, &QAbstractItemModel::dataChanged, this, &RoleplayPieceChunks::onChanged);
    connect(&pieces, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int from, int to) { onInserted(from, to); });
    connect(&pieces, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int from, int to) { onRemoved(from, to); });
    rebuild();
}

RoleplayPieceChunk *RoleplayPieceChunks::chunk(int row) const
{
    return row >= 0 && row < int(m_chunks.size()) ? m_chunks.at(size_t(row)).get() : nullptr;
}

void RoleplayPieceChunks::rebuild()
{
    // Views may still hold these pointers, so the chunks are released and deleted from the event
    // loop. Clearing the vector alone would destroy them at once.
    for (auto &chunk : m_chunks)
        chunk.release()->deleteLater();
    m_chunks.clear();
    const int count = m_pieces.rowCount();
    for (int first = 0; first < count; first += size) {
        auto chunk = std::make_unique<RoleplayPieceChunk>(*this, first);
        chunk->m_count = std::min(size, count - first);
        m_chunks.push_back(std::move(chunk));
    }
}

void RoleplayPieceChunks::onChanged(const QModelIndex &from, const QModelIndex &to)
{
    // If size were 4, a change of pieces 3 to 5 would reach chunk 0 as its row 3 and chunk 1 as
    // its rows 0 to 1.
    for (int row = from.row() / size; row <= to.row() / size && row < int(m_chunks.size()); ++row) {
        RoleplayPieceChunk &chunk = *m_chunks.at(size_t(row));
        const int first = std::max(from.row(), chunk.m_first) - chunk.m_first;
        const int last = std::min(to.row(), chunk.m_first + chunk.m_count - 1) - chunk.m_first;
        if (first <= last)
            emit chunk.dataChanged(chunk.index(first), chunk.index(last));
    }
}

// The pieces model adds and removes rows at its end only; rows elsewhere would come as a reset.
void RoleplayPieceChunks::onInserted(int from, int to)
{
    Q_ASSERT(to == m_pieces.rowCount() - 1);
    Q_UNUSED(from)
    const int count = m_pieces.rowCount();
    // The last chunk is filled before new ones are added. With size 4, growing from 6 to 11 pieces
    // adds rows 2 to 3 to the chunk at 4, then appends one chunk at 8 with three pieces.
    if (!m_chunks.empty()) {
        RoleplayPieceChunk &last = *m_chunks.back();
        const int grown = std::min(size, count - last.m_first);
        if (grown > last.m_count) {
            last.beginInsertRows({}, last.m_count, grown - 1);
            last.m_count = grown;
            last.endInsertRows();
        }
    }
    const int covered = m_chunks.empty() ? 0 : m_chunks.back()->m_first + m_chunks.back()->m_count;
    if (covered >= count)
        return;
    const int firstNew = int(m_chunks.size());
    // Rounds up, so a remainder smaller than `size` still gets a chunk.
    const int newChunks = (count - covered + size - 1) / size;
    beginInsertRows({}, firstNew, firstNew + newChunks - 1);
    for (int first = covered; first < count; first += size) {
        auto chunk = std::make_unique<RoleplayPieceChunk>(*this, first);
        // Set before the chunk is handed out, so its first rows need no insert signal of their
        // own.
        chunk->m_count = std::min(size, count - first);
        m_chunks.push_back(std::move(chunk));
    }
    endInsertRows();
}

void RoleplayPieceChunks::onRemoved(int from, int to)
{
    Q_UNUSED(from)
    Q_UNUSED(to)
    Q_ASSERT(from == m_pieces.rowCount());
    const int count = m_pieces.rowCount();
    // Rounds up to keep a partly filled chunk; with no pieces left it is 0 and all chunks go.
    const int keptChunks = (count + size - 1) / size;
    if (keptChunks < int(m_chunks.size())) {
        beginRemoveRows({}, keptChunks, int(m_chunks.size()) - 1);
        // Their stacks go with the rows; the chunks outlive them until the views let go.
        for (auto it = m_chunks.begin() + keptChunks; it != m_chunks.end(); ++it)
            it->release()->deleteLater();
        m_chunks.resize(size_t(keptChunks));
        endRemoveRows();
    }
    // Surplus chunks are gone by now, so the last one contains the new end. With size 4, going
    // from 11 to 5 pieces keeps two chunks, and the one at 4 shrinks to a single row.
    if (!m_chunks.empty()) {
        RoleplayPieceChunk &last = *m_chunks.back();
        const int shrunk = count - last.m_first;
        if (shrunk < last.m_count) {
            last.beginRemoveRows({}, shrunk, last.m_count - 1);
            last.m_count = shrunk;
            last.endRemoveRows();
        }
    }
}

int RoleplayPieceChunks::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chunks.size());
}

QVariant RoleplayPieceChunks::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != chunkRole)
        return {};
    // The chunk stays owned by this model, and a view must not use it beyond the event loop turn
    // in which its row is removed. A row past the end gives a null pointer.
    return QVariant::fromValue(static_cast<QObject *>(chunk(index.row())));
}

QHash<int, QByteArray> RoleplayPieceChunks::roleNames() const
{
    return {{chunkRole, "chunk"}};
}

} // namespace halvern
