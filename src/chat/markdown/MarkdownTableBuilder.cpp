#include "chat/markdown/MarkdownTableBuilder.h"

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
    ++m_lines;
    if (m_lines == 1) {
        m_first = std::move(cells);
        return;
    }
    if (m_lines == 2) {
        if (MarkdownTable::isAlignmentRow(cells)) {
            m_alignmentRow = std::move(cells);
            m_table.header = std::move(m_first);
            m_first.clear();
            widen(std::max(m_table.header->size(), m_alignmentRow->size()));
            return;
        }
        widen(1);
        addBodyRow(std::move(m_first));
        m_first.clear();
    }
    addBodyRow(std::move(cells));
}

void MarkdownTableBuilder::addBodyRow(QStringList cells)
{
    if (MarkdownTable::isAlignmentRow(cells))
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
    for (qsizetype i = old; i < columns; ++i)
        m_table.alignments.append(m_alignmentRow && i < m_alignmentRow->size() ? alignmentOf(m_alignmentRow->at(i))
                                                                              : MarkdownTable::Alignment::Leading);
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
    one.addBodyRow(m_first);
    return std::move(one.m_table);
}

} // namespace halvern
