#pragma once

#include "RoleplaySegments.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A line as the bubble draws it: its segments, each cut at its line breaks into one piece per
// paragraph, so that a growing line lays out only its last paragraph again. Fed the line's whole
// text on every change; text that extends the last one changes only the pieces at its end (rows
// changed, added or removed there), any other text replaces every row.
class RoleplayLinePieces : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the message bubble's model.")
public:
    enum Role { paragraphRole = Qt::UserRole + 1, isActionRole, startsSegmentRole };

    struct Piece {
        QString text;
        bool isAction = false;
        // The first piece of its segment: the stack puts its gap above it.
        bool startsSegment = false;

        friend bool operator==(const Piece &, const Piece &) = default;
    };

    explicit RoleplayLinePieces(QObject *parent = nullptr);

    // `detectActions` off keeps the whole text as one dialogue segment.
    void setLine(const QString &text, bool detectActions);
    const QList<Piece> &pieces() const { return m_pieces; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // The shown segments from `first` on, cut into pieces, whose rows begin at `firstPiece`; the
    // first `kept` pieces of the first segment stay and are not cut again. Records where each
    // segment's pieces begin.
    QList<Piece> cutFrom(qsizetype first, qsizetype firstPiece, qsizetype kept);
    // Makes the rows from `firstPiece` on equal to `next`, touching only the rows that differ.
    void replaceFrom(qsizetype firstPiece, const QList<Piece> &next);

    QString m_text;
    bool m_detectActions = false;
    bool m_hasLine = false;
    RoleplaySegments::Scan m_scan;
    // What is shown: the scan's list, or the whole text when that list is empty.
    QList<RoleplaySegment> m_shown;
    // Where each shown segment's pieces begin.
    QList<qsizetype> m_firstPiece;
    QList<Piece> m_pieces;
};

} // namespace halvern
