/*
 * Compares two texts line by line and presents the change as rows, counts or a unified diff. Lines
 * are turned into integer ids, lines unknown to the other side are flagged at once, and Myers
 * flags the rest in a pair of bit vectors. allRows merges both texts along those flags into one
 * sequence, from which rows and unified pick the part near changes through visibleIndices.
 * lineCounts reads the flags directly. Lines are handled as views into the given strings, which
 * must stay alive until the rows have copied them.
 */
#include "agent/codetools/TextDiff.h"

#include <QHash>

#include <algorithm>

namespace halvern::TextDiff {

namespace {

constexpr int kUnifiedContext = 3;
constexpr int kMaxUnifiedLines = 400;
// Work allowed for one difference (diagonal steps). Beyond it the rest of a pathological input
// is shown as removed and added, so a huge shuffled file can never stall a tool call.
constexpr qint64 kDiffBudget = 300'000'000;

// With emptyHasNoLines an empty text has zero lines instead of one empty line. It is set for the
// old side, so filling an empty text shows additions and no removed blank line.
std::vector<QStringView> splitLines(const QString &text, bool emptyHasNoLines)
{
    if (text.isEmpty() && emptyHasNoLines)
        return {};
    return lines(text);
}

// When one text ends in a line feed and the other does not, the other's last line differs from
// its twin ("b" against "b\n"), as git shows it.
enum class UnmatchedEnding { none, oldLast, newLast };

// For "a\nb\n" against "a\nb" the result is newLast: the new "b" gets an id of its own, so "b"
// appears as removed and added while "a" stays unchanged.
UnmatchedEnding unmatchedEnding(const QString &oldText, const QString &newText)
{
    const bool oldEnds = oldText.endsWith(QLatin1Char('\n'));
    const bool newEnds = newText.endsWith(QLatin1Char('\n'));
    if (oldEnds == newEnds)
        return UnmatchedEnding::none;
    return oldEnds ? UnmatchedEnding::newLast : UnmatchedEnding::oldLast;
}

// Linear-space Myers difference over line ids, with a work budget.
class Myers {
public:
    // Both result vectors must already have the lengths of a and b and start out false, because
    // the search only ever sets entries to true.
    Myers(const std::vector<int> &a, const std::vector<int> &b, std::vector<bool> &removed, std::vector<bool> &inserted)
        : A(a), B(b), m_removed(removed), m_inserted(inserted)
    {
    }

    // Works on the half-open ranges [a0, a1) and [b0, b1). Each round trims equal lines at both
    // ends, finds a matching run near the middle of a shortest script and splits the problem
    // there.
    void compare(int a0, int a1, int b0, int b1)
    {
        for (;;) {
            while (a0 < a1 && b0 < b1 && A[size_t(a0)] == B[size_t(b0)])
                ++a0, ++b0;
            while (a0 < a1 && b0 < b1 && A[size_t(a1 - 1)] == B[size_t(b1 - 1)])
                --a1, --b1;
            // If one side is empty, whatever is left of the other is a change. With the budget
            // spent, both remainders are marked, which is still a correct difference but may not
            // be the shortest.
            if (a0 == a1 || b0 == b1 || m_budget <= 0) {
                markAll(a0, a1, b0, b1);
                return;
            }
            Snake snake;
            if (!middleSnake(a0, a1, b0, b1, snake)
                || (snake.x0 == a0 && snake.y0 == b0 && snake.x1 == a1 && snake.y1 == b1)) {
                markAll(a0, a1, b0, b1);
                return;
            }
            // The run itself is unchanged and stays unmarked. The part before it is solved by
            // recursion and the part after it by the next round of the loop, which saves stack
            // depth.
            compare(a0, snake.x0, b0, snake.y0);
            a0 = snake.x1;
            b0 = snake.y1;
        }
    }

private:
    struct Snake {
        int x0, y0, x1, y1;
    };

    void markAll(int a0, int a1, int b0, int b1)
    {
        for (int i = a0; i < a1; ++i)
            m_removed[size_t(i)] = true;
        for (int j = b0; j < b1; ++j)
            m_inserted[size_t(j)] = true;
    }

    // Searches from both ends at once, one more edit per round, until the two paths overlap. For
    // ids {0,1} against {1,0} they meet in round 1 and give the run {1,0,2,1}: old index 1 matches
    // new index 0. compare then marks old 0 as removed and new 1 as inserted.
    bool middleSnake(int a0, int a1, int b0, int b1, Snake &out)
    {
        const int n = a1 - a0;
        const int m = b1 - b0;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        // The two searches share the edits, so neither needs more than half of n + m, rounded up.
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD + 1;
        m_forward.assign(size_t(2 * maxD + 3), 0);
        m_backward.assign(size_t(2 * maxD + 3), 0);
        // Diagonals k = x - y can be negative. The pointers are moved to the middle so that k from
        // -maxD - 1 to maxD + 1 is a valid index.
        int *vf = m_forward.data() + offset;
        int *vb = m_backward.data() + offset;

        for (int d = 0; d <= maxD; ++d) {
            for (int k = -d; k <= d; k += 2) {
                // Reaches diagonal k from the neighbour that got further: from k + 1 by inserting
                // a line, which leaves x as it is, or from k - 1 by removing one, which adds 1 to
                // x.
                int x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
                int y = x - k;
                const int xs = x, ys = y;
                while (x < n && y < m && A[size_t(a0 + x)] == B[size_t(b0 + y)])
                    ++x, ++y;
                // Each diagonal costs one step plus one for every equal line followed, so long
                // matching runs use up the budget too.
                m_budget -= 1 + (x - xs);
                vf[k] = x;
                // The number of edits is odd exactly when delta is, and then the paths meet in the
                // forward half of a round. The range test admits only diagonals that the backward
                // search filled in the round before.
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && vf[k] + vb[delta - k] >= n) {
                    out = {a0 + xs, b0 + ys, a0 + x, b0 + y};
                    return true;
                }
            }
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
                int y = x - k;
                const int xs = x, ys = y;
                // The backward search counts x and y from the ends of the ranges, so it compares
                // the last lines first.
                while (x < n && y < m && A[size_t(a1 - 1 - x)] == B[size_t(b1 - 1 - y)])
                    ++x, ++y;
                m_budget -= 1 + (x - xs);
                vb[k] = x;
                if (!odd && delta - k >= -d && delta - k <= d && vb[k] + vf[delta - k] >= n) {
                    // Turns distances from the end into indices from the start, which also swaps
                    // the two ends of the run.
                    out = {a1 - x, b1 - y, a1 - xs, b1 - ys};
                    return true;
                }
            }
            if (m_budget <= 0)
                return false;
        }
        return false;
    }

    const std::vector<int> &A;
    const std::vector<int> &B;
    std::vector<bool> &m_removed;
    std::vector<bool> &m_inserted;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
    // Shared by all recursive calls on this object, so it limits the whole comparison and not each
    // part.
    qint64 m_budget = kDiffBudget;
};

} // namespace

// The views point into `text`, so it must outlive them. Blank lines count: "a\n\n" gives "a" and
// "".
std::vector<QStringView> lines(const QString &text)
{
    std::vector<QStringView> out;
    const QStringView view(text);
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = view.indexOf(QLatin1Char('\n'), start);
        if (newline < 0) {
            // A final line feed ends the last line; it does not open an empty one.
            if (start < view.size() || out.empty())
                out.push_back(view.mid(start));
            break;
        }
        out.push_back(view.mid(start, newline - start));
        start = newline + 1;
    }
    return out;
}

size_t qHash(const Row &row, size_t seed)
{
    // Covers the same fields as operator==, so equal rows hash alike. A missing line number
    // becomes -1, which differs from the numbers given to rows, as those start at 1.
    return qHashMulti(seed, int(row.kind), row.text, row.oldLine.value_or(-1), row.newLine.value_or(-1), row.skipped);
}

// `ending` tells which last line, if any, lacks a line feed the other side's last line has.
static LineChanges diffLines(const std::vector<QStringView> &oldLines, const std::vector<QStringView> &newLines,
                             UnmatchedEnding ending)
{
    LineChanges changes;
    changes.removed.assign(oldLines.size(), false);
    changes.inserted.assign(newLines.size(), false);

    // Lines become ids; a line missing from the other side is certainly changed and stays out of
    // the search, which keeps a shortest script and makes rewrites of whole files cheap.
    QHash<QStringView, int> ids;
    int idCount = 0;
    std::vector<int> oldIds, newIds;
    oldIds.reserve(oldLines.size());
    newIds.reserve(newLines.size());
    auto idOf = [&ids, &idCount](QStringView line) {
        auto it = ids.constFind(line);
        if (it == ids.constEnd())
            it = ids.insert(line, idCount++);
        return it.value();
    };
    for (QStringView line : oldLines)
        oldIds.push_back(idOf(line));
    for (QStringView line : newLines)
        newIds.push_back(idOf(line));
    // A last line without the final line feed the other text has matches nothing there.
    if (ending == UnmatchedEnding::oldLast && !oldIds.empty())
        oldIds.back() = idCount++;
    else if (ending == UnmatchedEnding::newLast && !newIds.empty())
        newIds.back() = idCount++;
    // Sized after an unmatched last line has taken its extra id, so that every id is a valid
    // index.
    std::vector<char> inOld(size_t(idCount), 0), inNew(size_t(idCount), 0);
    for (int id : oldIds)
        inOld[size_t(id)] = 1;
    for (int id : newIds)
        inNew[size_t(id)] = 1;

    std::vector<int> a, b, aIndex, bIndex;
    for (size_t i = 0; i < oldIds.size(); ++i) {
        if (inNew[size_t(oldIds[i])]) {
            a.push_back(oldIds[i]);
            aIndex.push_back(int(i));
        } else {
            changes.removed[i] = true;
        }
    }
    for (size_t j = 0; j < newIds.size(); ++j) {
        if (inOld[size_t(newIds[j])]) {
            b.push_back(newIds[j]);
            bIndex.push_back(int(j));
        } else {
            changes.inserted[j] = true;
        }
    }

    std::vector<bool> removed(a.size(), false), inserted(b.size(), false);
    Myers(a, b, removed, inserted).compare(0, int(a.size()), 0, int(b.size()));
    // Translates flags on the shortened sequences back to positions in the full texts.
    for (size_t i = 0; i < a.size(); ++i)
        if (removed[i])
            changes.removed[size_t(aIndex[i])] = true;
    for (size_t j = 0; j < b.size(); ++j)
        if (inserted[j])
            changes.inserted[size_t(bIndex[j])] = true;
    return changes;
}

LineChanges diffLines(const std::vector<QStringView> &oldLines, const std::vector<QStringView> &newLines)
{
    // A list of lines does not tell whether its text ended in a line feed, so endings play no part
    // here.
    return diffLines(oldLines, newLines, UnmatchedEnding::none);
}

QList<Row> allRows(const QString &oldText, const QString &newText)
{
    const std::vector<QStringView> oldLines = splitLines(oldText, true);
    const std::vector<QStringView> newLines = splitLines(newText, false);
    const LineChanges changes = diffLines(oldLines, newLines, unmatchedEnding(oldText, newText));
    const bool anyChange = std::find(changes.removed.begin(), changes.removed.end(), true) != changes.removed.end()
        || std::find(changes.inserted.begin(), changes.inserted.end(), true) != changes.inserted.end();
    QList<Row> out;
    // Callers take an empty list to mean that nothing changed.
    if (!anyChange)
        return out;

    const size_t n = oldLines.size();
    const size_t m = newLines.size();
    size_t i = 0, j = 0;
    for (;;) {
        // Removed lines are taken first, so a replaced block shows all its old lines before the
        // new ones. Once neither side has a flagged line waiting, the next two lines are a
        // matching pair and both indices advance.
        if (i < n && changes.removed[i]) {
            out.append(Row{Row::Kind::removed, oldLines[i].toString(), int(i + 1), std::nullopt, 0});
            ++i;
        } else if (j < m && changes.inserted[j]) {
            out.append(Row{Row::Kind::added, newLines[j].toString(), std::nullopt, int(j + 1), 0});
            ++j;
        } else if (i < n) {
            out.append(Row{Row::Kind::context, oldLines[i].toString(), int(i + 1), int(j + 1), 0});
            ++i;
            ++j;
        } else {
            break;
        }
    }
    return out;
}

// Marks a window around each changed row, so overlapping windows merge and no index appears twice.
// With 10 rows, one change at index 4 and a context of 3, the result is 1 to 7.
std::vector<int> visibleIndices(const QList<Row> &rowList, int context)
{
    const int count = int(rowList.size());
    std::vector<bool> marked(size_t(count), false);
    for (int index = 0; index < count; ++index) {
        if (rowList.at(index).kind == Row::Kind::context)
            continue;
        const int from = std::max(0, index - context);
        const int to = std::min(count - 1, index + context);
        for (int k = from; k <= to; ++k)
            marked[size_t(k)] = true;
    }
    std::vector<int> out;
    for (int index = 0; index < count; ++index)
        if (marked[size_t(index)])
            out.push_back(index);
    return out;
}

QList<Row> rows(const QString &oldText, const QString &newText, int context, bool showAll)
{
    const QList<Row> every = allRows(oldText, newText);
    if (showAll || every.isEmpty())
        return every;
    QList<Row> out;
    int previous = -1;
    for (int index : visibleIndices(every, context)) {
        // A jump in the indices becomes one gap row. With 20 rows, a change at index 9 and a
        // context of 2, rows 7 to 11 are shown between gaps of 7 - (-1) - 1 = 7 and 20 - 11 - 1 =
        // 8.
        if (index != previous + 1)
            out.append(Row{Row::Kind::gap, QString(), std::nullopt, std::nullopt, index - previous - 1});
        out.append(every.at(index));
        previous = index;
    }
    if (previous + 1 < every.size())
        out.append(Row{Row::Kind::gap, QString(), std::nullopt, std::nullopt, int(every.size()) - previous - 1});
    return out;
}

std::pair<int, int> lineCounts(const QString &oldText, const QString &newText)
{
    const LineChanges changes =
        diffLines(splitLines(oldText, true), splitLines(newText, false), unmatchedEnding(oldText, newText));
    // Additions come first in the pair, although the old text is the first parameter.
    return {int(std::count(changes.inserted.begin(), changes.inserted.end(), true)),
            int(std::count(changes.removed.begin(), changes.removed.end(), true))};
}

QString unified(const QString &oldText, const QString &newText, const QString &path)
{
    const QList<Row> every = allRows(oldText, newText);
    if (every.isEmpty())
        return QStringLiteral("(no changes)");
    QStringList lines{QStringLiteral("--- a/") + path, QStringLiteral("+++ b/") + path};
    // Starts at -2 so that even a hunk beginning at index 0 differs from previous + 1 and gets its
    // "@@" line.
    int previous = -2;
    for (int index : visibleIndices(every, kUnifiedContext)) {
        if (index != previous + 1)
            lines << QStringLiteral("@@");
        const Row &row = every.at(index);
        const QChar mark = row.kind == Row::Kind::added     ? QLatin1Char('+')
                         : row.kind == Row::Kind::removed ? QLatin1Char('-')
                                                          : QLatin1Char(' ');
        lines << mark + row.text;
        previous = index;
    }
    // The limit counts the two header lines and the "@@" lines as well: 450 lines in all are cut
    // to 400, followed by "(50 more diff lines)".
    if (lines.size() <= kMaxUnifiedLines)
        return lines.join(QLatin1Char('\n'));
    return lines.mid(0, kMaxUnifiedLines).join(QLatin1Char('\n'))
        + QStringLiteral("\n…(%1 more diff lines)").arg(lines.size() - kMaxUnifiedLines);
}

} // namespace halvern::TextDiff
