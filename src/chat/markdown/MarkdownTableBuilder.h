#pragma once

#include "chat/markdown/MarkdownTable.h"

#include <QStringList>
#include <QStringView>

namespace halvern {

// A pipe table built line by line. Each line is split into cells once, when it arrives, and the
// rows are kept fitted to the widest line so far, so the table of a streaming reply costs only
// its new lines at each update rather than all its rows again. table() equals
// MarkdownTable::parse of the same lines.
class MarkdownTableBuilder {
public:
    bool isEmpty() const { return m_lines == 0; }
    void add(QStringView line);
    // A line already split, with whether its cells make an alignment row.
    void add(QStringList cells, bool isAlignmentRow);
    MarkdownTable table() const;
    void clear() { *this = MarkdownTableBuilder(); }

private:
    void addBodyRow(QStringList cells, bool isAlignmentRow);
    // Widens the kept rows, header and alignments to `columns`.
    void widen(qsizetype columns);

    qsizetype m_lines = 0;
    // The first line's cells: a header when the second line is an alignment row, else a row.
    QStringList m_first;
    bool m_firstIsAlignment = false;
    std::optional<QStringList> m_alignmentRow;
    MarkdownTable m_table; // from the second line on; rows and header fitted to its columns
};

// The cells of a table line that grows at its end (the unfinished last line of a streaming
// reply), split as it grows. Each unit is decided once, except the last two, whose meaning the
// next units may still change (an escape, a joining mark, a surrogate pair): an update costs its
// new characters and the last cell, not the whole line again. The answers equal
// MarkdownTable::cells and MarkdownTable::isAlignmentRow of the line so far.
class GrowingTableLine {
public:
    struct Cells {
        QStringList cells;
        bool isAlignmentRow = false;
    };

    // `line` begins with the line given last time (the caller knows the text only grew; checking
    // it here would cost the whole line again).
    Cells extend(QStringView line);
    void clear() { *this = GrowingTableLine(); }

    // Units decided on the calling thread so far: what a growing line costs.
    static qsizetype unitsScannedOnThisThread();

private:
    // The split up to some unit of the line.
    struct Scan {
        QStringList closed;       // cells ended by a "|", trimmed and unescaped; no empty first cell
        qsizetype closedCount = 0; // cells ended, the dropped first one included
        bool closedAreAlignment = true;
        QString current;          // the open cell as written
        bool inCode = false;
        qsizetype at = 0;         // the next unit to look at

        // Looks at the unit `at` of `line` and the ones it takes with it.
        void step(QStringView line);
        void closeCell();
        // The cells of the line so far: `before`, then the ones this scan ended and the open one.
        Cells result(const QStringList &before) const;
    };

    Scan m_scan;
};

} // namespace halvern
