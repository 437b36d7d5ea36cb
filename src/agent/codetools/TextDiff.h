#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace halvern::TextDiff {

struct Row {
    enum class Kind { context, added, removed, gap };
    Kind kind = Kind::context;
    QString text;
    std::optional<int> oldLine;
    std::optional<int> newLine;
    int skipped = 0;

    bool operator==(const Row &other) const = default;
};

size_t qHash(const Row &row, size_t seed = 0);

// Rows of the change from `oldText` to `newText` with `context` unchanged lines around each
// change and gap rows for the rest; every row when `showAll`. Identical texts give no rows.
QList<Row> rows(const QString &oldText, const QString &newText, int context, bool showAll);

// The lines of `text` as the views count and show them: the pieces between line feeds, where a
// final line feed ends the last line instead of opening an empty one ("a\nb\n" is two lines).
// The empty text is one empty line.
std::vector<QStringView> lines(const QString &text);

// (added lines, removed lines).
std::pair<int, int> lineCounts(const QString &oldText, const QString &newText);

// The unified diff the write and edit tools return: "--- a/", "+++ b/", "@@" hunks with three
// lines of context, at most 400 lines; "(no changes)" for identical texts.
QString unified(const QString &oldText, const QString &newText, const QString &path);

// Every row, without gaps.
QList<Row> allRows(const QString &oldText, const QString &newText);
// The indices of rows within `context` rows of a change, ascending.
std::vector<int> visibleIndices(const QList<Row> &rows, int context);

// Whole-line differences: which old lines are removed and which new lines are inserted, by a
// shortest edit script. Exposed for tests.
struct LineChanges {
    std::vector<bool> removed;
    std::vector<bool> inserted;
};
LineChanges diffLines(const std::vector<QStringView> &oldLines, const std::vector<QStringView> &newLines);

} // namespace halvern::TextDiff
