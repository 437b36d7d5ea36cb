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
    return QStringLiteral("leading");
}

QList<MarkdownTableCell> cells(const MarkdownTable &table)
{
    QList<MarkdownTableCell> out;
    const qsizetype columns = std::max<qsizetype>(1, table.alignments.size());
    const bool hasHeader = table.header.has_value();
    const qsizetype rowCount = table.rows.size();
    const qsizetype gridRows = rowCount + (hasHeader ? 1 : 0);
    auto add = [&](const QStringList &rowCells, int row, qsizetype gridRow) {
        const QStringList fitted = MarkdownTable::fit(rowCells, columns);
        for (qsizetype c = 0; c < columns; ++c) {
            MarkdownTableCell cell;
            cell.text = fitted.at(c);
            cell.row = row;
            cell.column = int(c);
            cell.alignment = c < table.alignments.size() ? table.alignments.at(c) : MarkdownTable::Alignment::Leading;
            cell.header = row < 0;
            cell.bottomLine = cell.header ? rowCount > 0 : row < rowCount - 1;
            cell.trailingLine = c < columns - 1;
            cell.background = cell.header ? MarkdownTableCell::Background::Header
                                           : (row % 2 == 1 ? MarkdownTableCell::Background::Stripe
                                                           : MarkdownTableCell::Background::Clear);
            cell.topLeft = gridRow == 0 && c == 0;
            cell.topRight = gridRow == 0 && c == columns - 1;
            cell.bottomLeft = gridRow == gridRows - 1 && c == 0;
            cell.bottomRight = gridRow == gridRows - 1 && c == columns - 1;
            out.append(cell);
        }
    };
    qsizetype gridRow = 0;
    if (hasHeader)
        add(*table.header, -1, gridRow++);
    for (qsizetype r = 0; r < rowCount; ++r)
        add(table.rows.at(r), int(r), gridRow++);
    return out;
}

QVariantMap toVariant(const MarkdownTable &table)
{
    QVariantList list;
    for (const MarkdownTableCell &cell : cells(table)) {
        QVariantMap m;
        m.insert(QStringLiteral("text"), cell.text);
        m.insert(QStringLiteral("header"), cell.header);
        m.insert(QStringLiteral("row"), cell.row);
        m.insert(QStringLiteral("column"), cell.column);
        m.insert(QStringLiteral("alignment"), alignmentName(cell.alignment));
        m.insert(QStringLiteral("bottomLine"), cell.bottomLine);
        m.insert(QStringLiteral("trailingLine"), cell.trailingLine);
        m.insert(QStringLiteral("background"), cell.background == MarkdownTableCell::Background::Header   ? QStringLiteral("header")
                                               : cell.background == MarkdownTableCell::Background::Stripe ? QStringLiteral("stripe")
                                                                                                          : QStringLiteral("clear"));
        m.insert(QStringLiteral("topLeft"), cell.topLeft);
        m.insert(QStringLiteral("topRight"), cell.topRight);
        m.insert(QStringLiteral("bottomLeft"), cell.bottomLeft);
        m.insert(QStringLiteral("bottomRight"), cell.bottomRight);
        list.append(m);
    }
    QVariantMap out;
    out.insert(QStringLiteral("columns"), int(std::max<qsizetype>(1, table.alignments.size())));
    out.insert(QStringLiteral("cells"), list);
    return out;
}

} // namespace halvern::MarkdownTableCells
