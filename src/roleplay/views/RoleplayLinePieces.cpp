/*
 * Turns a line's text into list rows, one per paragraph, and edits the rows at the end when the
 * text grows. setLine continues the stored scan, works out which segments and paragraphs can stay,
 * has cutFrom cut the rest and hands the result to replaceFrom, which changes the rows and emits
 * the model signals. m_shown and m_firstPiece run in step, one entry per segment, and m_firstPiece
 * holds row numbers in m_pieces. cutFrom measures the old rows, so it has to finish before
 * replaceFrom changes them.
 */
#include "RoleplayLinePieces.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace halvern {

RoleplayLinePieces::RoleplayLinePieces(QObject *parent) : QAbstractListModel(parent) {}

void RoleplayLinePieces::setLine(const QString &text, bool detectActions)
{
    const QRegularExpression *pattern = detectActions ? RoleplaySegments::actionPattern() : nullptr;
    // A scan made in the other mode cannot be continued, so a change of detectActions counts as a
    // new line even when the text is the same.
    const bool extends = m_hasLine && detectActions == m_detectActions && text.size() >= m_text.size()
                         && QStringView(text).startsWith(m_text);
    if (extends && text.size() == m_text.size())
        return;
    // Segments before the settled ones stay as they are, unless the line was or is shown whole.
    const bool wasWhole = m_scan.list.isEmpty();
    // Read before continueScan, which takes the scan by reference and may move the count on.
    const qsizetype settledBefore = m_scan.settledCount;
    if (!extends)
        m_scan = {};
    if (pattern)
        RoleplaySegments::continueScan(m_scan, text, *pattern);
    m_text = text;
    m_detectActions = detectActions;
    m_hasLine = true;
    const bool isWhole = m_scan.list.isEmpty();

    if (!extends) {
        beginResetModel();
        m_shown = isWhole ? QList<RoleplaySegment>{{false, text}} : m_scan.list;
        m_firstPiece.clear();
        m_pieces = cutFrom(0, 0, 0);
        endResetModel();
        return;
    }
    // Segments before keep are left alone. When the line was or becomes whole, its single segment
    // does not come from the scan's list, so nothing can be carried over and keep is 0.
    const qsizetype keep = wasWhole || isWhole ? 0 : std::min(settledBefore, m_shown.size());
    const qsizetype firstPiece = keep < m_firstPiece.size() ? m_firstPiece.at(keep) : m_pieces.size();
    const qsizetype oldEnd = keep + 1 < m_firstPiece.size() ? m_firstPiece.at(keep + 1) : m_pieces.size();
    // Copied out because the resize below drops this segment from m_shown.
    const std::optional<RoleplaySegment> before = keep < m_shown.size() ? std::optional(m_shown.at(keep)) : std::nullopt;
    m_shown.resize(keep);
    if (isWhole)
        m_shown.append({false, text});
    else
        m_shown.append(m_scan.list.mid(keep));
    m_firstPiece.resize(keep);
    // A dialogue that only grew keeps every paragraph but its last.
    qsizetype kept = 0;
    if (before && keep < m_shown.size()) {
        const RoleplaySegment &after = m_shown.at(keep);
        // Say "a\nb" grows to "a\nbc": the segment had rows 0 and 1, so kept is 1 and only "bc" is
        // cut again, for row 1. Actions are cut in full, because their rows come from shownAction
        // and not from the raw text compared here.
        if (!before->isAction && !after.isAction && after.text.startsWith(before->text))
            kept = std::max<qsizetype>(0, oldEnd - firstPiece - 1);
    }
    replaceFrom(firstPiece + kept, cutFrom(keep, firstPiece, kept));
}

// Expects m_firstPiece to hold exactly `first` entries, since it appends one for each segment it
// visits.
QList<RoleplayLinePieces::Piece> RoleplayLinePieces::cutFrom(qsizetype first, qsizetype firstPiece, qsizetype kept)
{
    QList<Piece> cut;
    for (qsizetype index = first; index < m_shown.size(); ++index) {
        const RoleplaySegment &segment = m_shown.at(index);
        const QString shown = segment.isAction ? RoleplaySegments::shownAction(segment.text) : segment.text;
        // With firstPiece 4, kept 2 and one new piece cut for the first segment, the next segment
        // begins at row 4 + 2 + 1 = 7.
        m_firstPiece.append(firstPiece + (index == first ? 0 : kept) + cut.size());
        // The kept paragraphs of the first segment and their line breaks.
        qsizetype offset = 0;
        if (index == first)
            for (qsizetype piece = 0; piece < kept; ++piece)
                offset += m_pieces.at(firstPiece + piece).text.size() + 1;
        // If paragraphs were kept, the segment's opening row is among them, so the first piece cut
        // here must not claim to start it.
        bool starts = index != first || kept == 0;
        for (const QStringView paragraph : QStringView(shown).mid(offset).tokenize(u'\n')) {
            cut.append({paragraph.toString(), segment.isAction, starts});
            starts = false;
        }
    }
    return cut;
}

void RoleplayLinePieces::replaceFrom(qsizetype firstPiece, const QList<Piece> &next)
{
    const qsizetype oldCount = m_pieces.size() - firstPiece;
    const qsizetype common = std::min(oldCount, next.size());
    qsizetype firstDiff = -1;
    qsizetype lastDiff = -1;
    for (qsizetype offset = 0; offset < common; ++offset) {
        Piece &piece = m_pieces[firstPiece + offset];
        if (piece == next.at(offset))
            continue;
        piece = next.at(offset);
        if (firstDiff < 0)
            firstDiff = firstPiece + offset;
        lastDiff = firstPiece + offset;
    }
    // One signal spans the first to the last differing row, so equal rows between them are
    // announced too.
    if (firstDiff >= 0)
        emit dataChanged(index(int(firstDiff)), index(int(lastDiff)));
    // Rows already overwritten are not inserted again: with firstPiece 1, one old row and three in
    // next, rows 2 to 3 are added.
    if (next.size() > oldCount) {
        beginInsertRows({}, int(m_pieces.size()), int(firstPiece + next.size() - 1));
        m_pieces.append(next.mid(common));
        endInsertRows();
    } else if (next.size() < oldCount) {
        beginRemoveRows({}, int(firstPiece + next.size()), int(m_pieces.size() - 1));
        m_pieces.resize(firstPiece + next.size());
        endRemoveRows();
    }
}

int RoleplayLinePieces::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_pieces.size());
}

QVariant RoleplayLinePieces::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_pieces.size())
        return {};
    const Piece &piece = m_pieces.at(index.row());
    switch (role) {
    case paragraphRole: return piece.text;
    case isActionRole: return piece.isAction;
    case startsSegmentRole: return piece.startsSegment;
    }
    return {};
}

QHash<int, QByteArray> RoleplayLinePieces::roleNames() const
{
    return {{paragraphRole, "paragraph"}, {isActionRole, "isAction"}, {startsSegmentRole, "startsSegment"}};
}

} // namespace halvern
