#pragma once

#include "chat/markdown/MarkdownBlock.h"

#include <QVariantMap>

namespace halvern {

// One cell of a drawn table, with the decisions of its look: separators, background and which
// corners of the table it touches (their backgrounds follow the table's rounded outline).
struct MarkdownTableCell {
    enum class Background { Clear, Header, Stripe };

    QString text;
    int row = -1; // -1 for the header, else the body row index
    int column = 0;
    MarkdownTable::Alignment alignment = MarkdownTable::Alignment::Leading;
    bool header = false;
    bool bottomLine = false;
    bool trailingLine = false;
    Background background = Background::Clear;
    bool topLeft = false, topRight = false, bottomLeft = false, bottomRight = false;

    bool operator==(const MarkdownTableCell &) const = default;
};

namespace MarkdownTableCells {

constexpr double kMaxColumnWidth = 360;

// The cells in reading order: the header row when present, then the body rows. A row with
// fewer or more cells than columns is fitted, so the grid stays whole.
QList<MarkdownTableCell> cells(const MarkdownTable &table);
// The cells of one grid row (0 is the header when the table has one) of a grid of `columns`
// columns, the first `columns` of the table's: what cells() gives for that row.
QList<MarkdownTableCell> rowCells(const MarkdownTable &table, qsizetype gridRow, qsizetype columns);
// The texts of one grid row, as the table holds them (shared, not copied).
const QStringList &rowTexts(const MarkdownTable &table, qsizetype gridRow);
qsizetype gridRowCount(const MarkdownTable &table);
QVariantMap cellToVariant(const MarkdownTableCell &cell);
MarkdownTableCell cellFromVariant(const QVariantMap &map);
QString alignmentName(MarkdownTable::Alignment alignment);

} // namespace MarkdownTableCells

} // namespace halvern
