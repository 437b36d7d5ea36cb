#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>
#include <memory>

namespace halvern {

class RoleplayPieceChunks;

// Consecutive rows of a line's pieces, at most `RoleplayPieceChunks::size` of them: a bubble
// draws one small stack per chunk, so a streamed piece changes one chunk's rows and the chunks
// away from the screen are left out of the frame.
class RoleplayPieceChunk : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line's chunks.")
public:
    // The piece roles, and whether a gap goes above the piece (a segment's first piece, except
    // the line's very first).
    enum Role { gapAboveRole = Qt::UserRole + 100 };

    RoleplayPieceChunk(RoleplayPieceChunks &owner, int first);

    int first() const { return m_first; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class RoleplayPieceChunks;
    RoleplayPieceChunks &m_owner;
    int m_first;
    int m_count = 0;
};

// The rows of a pieces model cut into chunks, following its changes: rows changed, added or
// removed at the end change the last chunks only; a reset makes every chunk again.
class RoleplayPieceChunks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the message bubble's model.")
public:
    static constexpr int size = 16;
    enum Role { chunkRole = Qt::UserRole + 1 };

    explicit RoleplayPieceChunks(QAbstractItemModel &pieces, QObject *parent = nullptr);

    QAbstractItemModel &pieces() const { return m_pieces; }
    RoleplayPieceChunk *chunk(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();
    void onChanged(const QModelIndex &from, const QModelIndex &to);
    void onInserted(int from, int to);
    void onRemoved(int from, int to);

    QAbstractItemModel &m_pieces;
    std::vector<std::unique_ptr<RoleplayPieceChunk>> m_chunks;
};

} // namespace halvern
