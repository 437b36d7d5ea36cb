#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace halvern {

// A pipe table: optional header, one alignment per column, body rows. After parsing, the
// header (when present) and every row have exactly one cell per alignment.
struct MarkdownTable {
    enum class Alignment { Leading, Center, Trailing };

    std::optional<QStringList> header;
    QList<Alignment> alignments;
    QList<QStringList> rows;

    bool operator==(const MarkdownTable &) const = default;

    // Builds a table from consecutive table lines, all at once (MarkdownTableBuilder builds the
    // same table line by line).
    static MarkdownTable parse(const QStringList &lines);
    // The cell texts of one table line, trimmed, with "\|" unescaped.
    static QStringList cells(QStringView line);
    // How many lines cells() has split on the calling thread: what a streamed table costs.
    static qsizetype linesSplitOnThisThread();
    static bool isAlignmentRow(const QStringList &cells);
    // `cells` padded with empty cells, or cut, to `count`.
    static QStringList fit(QStringList cells, qsizetype count);
};

} // namespace halvern

Q_DECLARE_METATYPE(halvern::MarkdownTable)
