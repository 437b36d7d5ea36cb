/*
 * Lays a parsed table out as a flat list of cells that carry everything needed to draw them, and
 * converts such a cell to and from a QVariantMap. Two row numbers are in use: a grid row counts
 * the header as row 0, while a cell's own row counts body rows from 0 and gives the header -1.
 * Separators, stripes and corners are decided in rowCells(), from the position in the whole table,
 * so adding a row can change cells of the row before it.
 */
#include "chat/markdown/MarkdownTableCells.h"

#include <QVariantList>

namespace halvern::MarkdownTableCells {

QString alignmentName(MarkdownTable::Alignment alignment)
{
    switch (alignment) {
    case MarkdownTable::Alignment::Leading: return QStringLiteral("leading");
    case MarkdownTable::Alignment::Center: return QStringLiteral("center");
    case MarkdownTable::Alignment::Trailing: return QStringLiteral("trailing");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("leading");
}

qsizetype gridRowCount(const MarkdownTable &table) { return table.rows.size() + (table.header ? 1 : 0); }

// Returns a reference into the table, so the table must outlive it. The grid row must be below
// gridRowCount(), since at() does not accept an index out of range.
const QStringList &rowTexts(const MarkdownTable &table, qsizetype gridRow)
{
    if (table.header)
        return gridRow == 0 ? *table.header : table.rows.at(gridRow - 1);
    return table.rows.at(gridRow);
}

QList<MarkdownTableCell> rowCells(const MarkdownTable &table, qsizetype gridRow, qsizetype columns)
{
    // Callers may pass 0 columns and still get one cell, as cells() does for a table without
    // alignments.
    columns = std::max<qsizetype>(1, columns);
    const bool hasHeader = table.header.has_value();
    const qsizetype rowCount = table.rows.size();
    const qsizetype gridRows = gridRowCount(table);
    // With a header, grid row 0 becomes -1 and grid row 1 becomes body row 0; without one the two
    // numbers are equal.
    const int row = int(gridRow - (hasHeader ? 1 : 0));
    const QStringList &texts = rowTexts(table, gridRow);
    QList<MarkdownTableCell> out;
    out.reserve(columns);
    for (qsizetype c = 0; c < columns; ++c) {
        MarkdownTableCell cell;
        // A row shorter than the column count is filled up with empty cells here, so the table
        // need not be fitted first.
        cell.text = c < texts.size() ? texts.at(c) : QString();
        cell.row = row;
        cell.column = int(c);
        cell.alignment = c < table.alignments.size() ? table.alignments.at(c) : MarkdownTable::Alignment::Leading;
        cell.header = row < 0;
        // The last row has no line below it, and neither has a header without body rows. With
        // three body rows, rows 0 and 1 get one and row 2 does not.
        cell.bottomLine = cell.header ? rowCount > 0 : row < rowCount - 1;
        cell.trailingLine = c < columns - 1;
        // Body rows 1, 3, 5 are striped. The header is tested first, so its row number of -1 never
        // reaches the remainder.
        cell.background = cell.header ? MarkdownTableCell::Background::Header
                                      : (row % 2 == 1 ? MarkdownTableCell::Background::Stripe
                                                      : MarkdownTableCell::Background::Clear);
        // The corners are tested separately because one cell can hold several: a table of one cell
        // has all four.
        cell.topLeft = gridRow == 0 && c == 0;
        cell.topRight = gridRow == 0 && c == columns - 1;
        cell.bottomLeft = gridRow == gridRows - 1 && c == 0;
        cell.bottomRight = gridRow == gridRows - 1 && c == columns - 1;
        out.append(std::move(cell));
    }
    return out;
}

// Row by row, left to right, starting with the header if there is one. A table with neither header
// nor body rows gives an empty list.
QList<MarkdownTableCell> cells(const MarkdownTable &table)
{
    QList<MarkdownTableCell> out;
    const qsizetype columns = std::max<qsizetype>(1, table.alignments.size());
    for (qsizetype r = 0; r < gridRowCount(table); ++r)
        out.append(rowCells(table, r, columns));
    return out;
}

namespace {

QString backgroundName(MarkdownTableCell::Background background)
{
    switch (background) {
    case MarkdownTableCell::Background::Header: return QStringLiteral("header");
    case MarkdownTableCell::Background::Stripe: return QStringLiteral("stripe");
    case MarkdownTableCell::Background::Clear: break;
    }
    return QStringLiteral("clear");
}

} // namespace

// The keys and the names of the enum values must match those read in cellFromVariant(), or a field
// silently falls back to its default on the way back.
QVariantMap cellToVariant(const MarkdownTableCell &cell)
{
    QVariantMap m;
    m.insert(QStringLiteral("text"), cell.text);
    m.insert(QStringLiteral("header"), cell.header);
    m.insert(QStringLiteral("row"), cell.row);
    m.insert(QStringLiteral("column"), cell.column);
    m.insert(QStringLiteral("alignment"), alignmentName(cell.alignment));
    m.insert(QStringLiteral("bottomLine"), cell.bottomLine);
    m.insert(QStringLiteral("trailingLine"), cell.trailingLine);
    m.insert(QStringLiteral("background"), backgroundName(cell.background));
    m.insert(QStringLiteral("topLeft"), cell.topLeft);
    m.insert(QStringLiteral("topRight"), cell.topRight);
    m.insert(QStringLiteral("bottomLeft"), cell.bottomLeft);
    m.insert(QStringLiteral("bottomRight"), cell.bottomRight);
    return m;
}

// Accepts incomplete maps: missing text is empty, missing flags are false, and an unknown
// alignment or background becomes leading or clear.
MarkdownTableCell cellFromVariant(const QVariantMap &map)
{
    const auto flag = [&](const char *name) { return map.value(QLatin1String(name)).toBool(); };
    MarkdownTableCell cell;
    cell.text = map.value(QStringLiteral("text")).toString();
    // A missing row reads as -1, but that alone does not make the cell a header, which has its own
    // flag.
    cell.row = map.value(QStringLiteral("row"), -1).toInt();
    cell.column = map.value(QStringLiteral("column")).toInt();
    const QString alignment = map.value(QStringLiteral("alignment")).toString();
    cell.alignment = alignment == u"center"     ? MarkdownTable::Alignment::Center
                     : alignment == u"trailing" ? MarkdownTable::Alignment::Trailing
                                                : MarkdownTable::Alignment::Leading;
    cell.header = flag("header");
    cell.bottomLine = flag("bottomLine");
    cell.trailingLine = flag("trailingLine");
    const QString background = map.value(QStringLiteral("background")).toString();
    cell.background = background == u"header"   ? MarkdownTableCell::Background::Header
                      : background == u"stripe" ? MarkdownTableCell::Background::Stripe
                                                : MarkdownTableCell::Background::Clear;
    cell.topLeft = flag("topLeft");
    cell.topRight = flag("topRight");
    cell.bottomLeft = flag("bottomLeft");
    cell.bottomRight = flag("bottomRight");
    return cell;
}

} // namespace halvern::MarkdownTableCells
