#pragma once

#include "chat/markdown/MarkdownTable.h"

namespace halvern {

// A pipe table built line by line. Each line is split into cells once, when it arrives, and the
// rows are kept fitted to the widest line so far, so the table of a streaming reply costs only
// its new lines at each update rather than all its rows again. table() equals
// MarkdownTable::parse of the same lines.
class MarkdownTableBuilder {
public:
    bool isEmpty() const { return m_lines == 0; }
    void add(QStringView line);
    MarkdownTable table() const;
    void clear() { *this = MarkdownTableBuilder(); }

private:
    void addBodyRow(QStringList cells);
    // Widens the kept rows, header and alignments to `columns`.
    void widen(qsizetype columns);

    qsizetype m_lines = 0;
    // The first line's cells: a header when the second line is an alignment row, else a row.
    QStringList m_first;
    std::optional<QStringList> m_alignmentRow;
    MarkdownTable m_table; // from the second line on; rows and header fitted to its columns
};

} // namespace halvern
