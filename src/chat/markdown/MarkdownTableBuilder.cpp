#include "chat/markdown/MarkdownTableBuilder.h"

#include "chat/markdown/TextUnits.h"

#include <algorithm>

namespace halvern {

namespace {

MarkdownTable::Alignment alignmentOf(QString spec)
{
    spec.remove(QLatin1Char(' '));
    const bool begins = spec.startsWith(QLatin1Char(':'));
    const bool ends = spec.endsWith(QLatin1Char(':'));
    if (begins && ends)
        return MarkdownTable::Alignment::Center;
    return ends ? MarkdownTable::Alignment::Trailing : MarkdownTable::Alignment::Leading;
}

} // namespace

void MarkdownTableBuilder::add(QStringView line)
{
    QStringList cells = MarkdownTable::cells(line);
    const bool alignment = MarkdownTable::isAlignmentRow(cells);
    add(std::move(cells), alignment);
}

void MarkdownTableBuilder::add(QStringList cells, bool isAlignmentRow)
{
    ++m_lines;
    if (m_lines == 1) {
        m_first = std::move(cells);
        m_firstIsAlignment = isAlignmentRow;
        return;
    }
    if (m_lines == 2) {
        if (isAlignmentRow) {
            m_alignmentRow = std::move(cells);
            m_table.header = std::move(m_first);
            m_first.clear();
            widen(std::max(m_table.header->size(), m_alignmentRow->size()));
            return;
        }
        widen(1);
        addBodyRow(std::move(m_first), m_firstIsAlignment);
        m_first.clear();
    }
    addBodyRow(std::move(cells), isAlignmentRow);
}

void MarkdownTableBuilder::addBodyRow(QStringList cells, bool isAlignmentRow)
{
    if (isAlignmentRow)
        return;
    widen(cells.size());
    m_table.rows.append(MarkdownTable::fit(std::move(cells), m_table.alignments.size()));
}

void MarkdownTableBuilder::widen(qsizetype columns)
{
    columns = std::max<qsizetype>(columns, 1);
    const qsizetype old = m_table.alignments.size();
    if (columns <= old)
        return;
    m_table.alignments.reserve(columns);
    const qsizetype fromRow = m_alignmentRow ? std::clamp(m_alignmentRow->size(), old, columns) : old;
    for (qsizetype i = old; i < fromRow; ++i)
        m_table.alignments.append(alignmentOf(m_alignmentRow->at(i)));
    m_table.alignments.resize(columns, MarkdownTable::Alignment::Leading);
    // Rare (a row wider than all before it), so refitting every kept row here is cheap overall.
    if (m_table.header)
        m_table.header = MarkdownTable::fit(std::move(*m_table.header), columns);
    for (QStringList &row : m_table.rows)
        row = MarkdownTable::fit(std::move(row), columns);
}

MarkdownTable MarkdownTableBuilder::table() const
{
    if (m_lines == 0)
        return {};
    if (m_lines > 1)
        return m_table;
    MarkdownTableBuilder one;
    one.widen(1);
    one.addBodyRow(m_first, m_firstIsAlignment);
    return std::move(one.m_table);
}

using namespace textunits;

namespace {

thread_local qsizetype unitsScanned = 0;

// A cell as MarkdownTable::cells leaves it: trimmed, "\|" unescaped.
QString finished(QStringView cell)
{
    QString out = trimmed(cell).toString();
    out.replace(QLatin1String("\\|"), QLatin1String("|"));
    return out;
}

} // namespace

qsizetype GrowingTableLine::unitsScannedOnThisThread() { return unitsScanned; }

void GrowingTableLine::Scan::closeCell()
{
    QString cell = finished(current);
    current.clear();
    // An empty first cell is the leading pipe.
    if (closedCount++ == 0 && cell.isEmpty())
        return;
    closedAreAlignment = closedAreAlignment && MarkdownTable::isAlignmentRow({cell});
    closed.append(std::move(cell));
}

// The walk of MarkdownTable::cells over the untrimmed line: spaces at either end only ever reach
// the first or the last cell, which are trimmed.
void GrowingTableLine::Scan::step(QStringView s)
{
    const qsizetype i = at;
    const QChar c = s[i];
    at = i + 1;
    if (c == QLatin1Char('\\') && isBoundaryAfterAscii(s, i + 1)) {
        current.append(c);
        if (i + 1 < s.size()) {
            const qsizetype len = codePointLength(s, i + 1);
            current.append(s.mid(i + 1, len));
            at += len;
        }
    } else if (c == QLatin1Char('`') && isBoundaryAfterAscii(s, i + 1)) {
        current.append(c);
        inCode = !inCode;
    } else if (c == QLatin1Char('|') && !inCode && isBoundaryAfterAscii(s, i + 1)) {
        closeCell();
    } else {
        current.append(c);
    }
}

GrowingTableLine::Cells GrowingTableLine::Scan::result(const QStringList &before) const
{
    const QString last = finished(current);
    // With no "|" yet the open cell is the first one, dropped when empty; otherwise an empty
    // last cell is the trailing pipe when another cell remains.
    const bool hasCells = !before.isEmpty() || !closed.isEmpty();
    const bool keepLast = closedCount == 0 ? !last.isEmpty() : !(last.isEmpty() && hasCells);
    Cells out{before, closedAreAlignment};
    if (!closed.isEmpty() || keepLast) {
        // One copy of the kept cells, however many join them.
        out.cells.reserve(before.size() + closed.size() + 1);
        out.cells.append(closed);
    }
    if (keepLast) {
        out.isAlignmentRow = out.isAlignmentRow && MarkdownTable::isAlignmentRow({last});
        out.cells.append(last);
    }
    out.isAlignmentRow = out.isAlignmentRow && !out.cells.isEmpty();
    return out;
}

GrowingTableLine::Cells GrowingTableLine::extend(QStringView line)
{
    if (line.size() < m_scan.at)
        clear();
    // A unit is decided once the two after it are known: what it means depends on at most those.
    while (m_scan.at + 2 < line.size()) {
        const qsizetype from = m_scan.at;
        m_scan.step(line);
        unitsScanned += m_scan.at - from;
    }
    // The last units on a scan of their own, so that the kept cells are copied once, into the
    // answer, and not also into the scan.
    Scan ending;
    ending.closedCount = m_scan.closedCount;
    ending.closedAreAlignment = m_scan.closedAreAlignment;
    ending.current = m_scan.current;
    ending.inCode = m_scan.inCode;
    ending.at = m_scan.at;
    while (ending.at < line.size())
        ending.step(line);
    return ending.result(m_scan.closed);
}

} // namespace halvern
