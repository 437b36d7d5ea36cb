/*
 * Splits pipe-table lines into cells and joins them into a table whose rows are equally wide.
 * parse() splits every line first, lets the second one decide whether there is a header, then
 * takes the widest row as the column count and fits the others to it. MarkdownTableBuilder relies
 * on the same splitting, alignment test and fitting, so a change to these rules reaches it too.
 */
#include "chat/markdown/MarkdownTable.h"

#include "chat/markdown/TextUnits.h"

namespace halvern {

using namespace textunits;

namespace {

QString withoutSpaces(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c != QLatin1Char(' '))
            out.append(c);
    }
    return out;
}

// Per thread and never reset here, so a caller measures a cost as the difference between two
// readings.
thread_local qsizetype linesSplit = 0;

} // namespace

qsizetype MarkdownTable::linesSplitOnThisThread() { return linesSplit; }

// A blank line gives no cells, while a lone "|" gives one empty cell. A backtick that is never
// closed keeps the rest of the line in one cell.
QStringList MarkdownTable::cells(QStringView line)
{
    ++linesSplit;
    const QStringView s = trimmed(line);
    QStringList cells;
    QString current;
    bool inCode = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // The backslash and the character after it are kept together, so an escaped pipe does not
        // end the cell and an escaped backtick does not open code: "a \| b | c" gives "a | b" and
        // "c".
        if (c == QLatin1Char('\\') && isBoundaryAfterAscii(s, i + 1)) {
            current.append(c);
            if (i + 1 < s.size()) {
                const qsizetype len = codePointLength(s, i + 1);
                current.append(s.mid(i + 1, len));
                // Skips the escaped character; the loop's own step moves past the backslash.
                i += len;
            }
        } else if (c == QLatin1Char('`') && isBoundaryAfterAscii(s, i + 1)) {
            current.append(c);
            inCode = !inCode;
        } else if (c == QLatin1Char('|') && !inCode && isBoundaryAfterAscii(s, i + 1)) {
            cells.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    cells.append(current);
    if (trimmed(cells.first()).isEmpty())
        cells.removeFirst();
    // The size check keeps the last remaining cell even when it is empty.
    if (cells.size() > 1 && trimmed(cells.last()).isEmpty())
        cells.removeLast();
    for (QString &cell : cells) {
        cell = trimmed(cell).toString();
        cell.replace(QLatin1String("\\|"), QLatin1String("|"));
    }
    return cells;
}

bool MarkdownTable::isAlignmentRow(const QStringList &cells)
{
    if (cells.isEmpty())
        return false;
    for (const QString &cell : cells) {
        const QString compact = withoutSpaces(cell);
        qsizetype begin = 0;
        qsizetype end = compact.size();
        while (begin < end && compact[begin] == QLatin1Char(':'))
            ++begin;
        while (end > begin && compact[end - 1] == QLatin1Char(':'))
            --end;
        // A cell needs at least one dash between its colons: ":-:" passes, while ":", an empty
        // cell and "-:-" fail.
        if (begin == end)
            return false;
        for (qsizetype i = begin; i < end; ++i) {
            if (compact[i] != QLatin1Char('-'))
                return false;
        }
    }
    return true;
}

QStringList MarkdownTable::fit(QStringList cells, qsizetype count)
{
    if (cells.size() > count)
        cells.resize(count);
    while (cells.size() < count)
        cells.append(QString());
    return cells;
}

MarkdownTable MarkdownTable::parse(const QStringList &lines)
{
    QList<QStringList> rows;
    rows.reserve(lines.size());
    for (const QString &line : lines)
        rows.append(cells(line));

    MarkdownTable table;
    std::optional<QStringList> alignmentRow;
    if (rows.size() >= 2 && isAlignmentRow(rows[1])) {
        table.header = rows[0];
        alignmentRow = rows[1];
        rows.remove(0, 2);
    }
    // Further alignment rows are dropped from the body, also when the table has no header.
    for (const QStringList &row : std::as_const(rows)) {
        if (!isAlignmentRow(row))
            table.rows.append(row);
    }

    qsizetype columns = 0;
    if (table.header)
        columns = std::max(columns, table.header->size());
    if (alignmentRow)
        columns = std::max(columns, alignmentRow->size());
    for (const QStringList &row : std::as_const(table.rows))
        columns = std::max(columns, row.size());
    // Even a table without cells gets one column.
    columns = std::max<qsizetype>(columns, 1);

    table.alignments.reserve(columns);
    for (qsizetype i = 0; i < columns; ++i) {
        Alignment alignment = Alignment::Leading;
        // Columns beyond the alignment row stay leading: with two alignment cells and a row of
        // four, the last two are leading.
        if (alignmentRow && i < alignmentRow->size()) {
            const QString spec = withoutSpaces(alignmentRow->at(i));
            const bool ends = spec.endsWith(QLatin1Char(':'));
            const bool begins = spec.startsWith(QLatin1Char(':'));
            if (ends && begins)
                alignment = Alignment::Center;
            else if (ends)
                alignment = Alignment::Trailing;
        }
        table.alignments.append(alignment);
    }
    if (table.header)
        table.header = fit(*table.header, columns);
    for (QStringList &row : table.rows)
        row = fit(row, columns);
    return table;
}

} // namespace halvern
