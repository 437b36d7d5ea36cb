#include "chat/markdown/MarkdownTableGrid.h"

#include "chat/markdown/MarkdownTableCellText.h"
#include "chat/markdown/MarkdownTableCells.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvern {

namespace {

thread_local qsizetype cellsSet = 0;
thread_local qsizetype cellsMade = 0;

// Cells a grid keeps hidden for the rows it will show next. A pooled grid is given each new
// streamed table from its header on, so the cells of the last table's rows come back one row
// at a time; made anew, each was a QML object created and destroyed per row.
constexpr size_t kMaxSpareCells = 64;
// Rows this far (at least) beyond the visible part have cells, so a scroll of a few lines finds
// them made.
constexpr qreal kLiveMargin = 400;
// A table of this many rows or fewer (most of them) has cells for all its rows: rows that come
// and go as it scrolls would cost more than they save.
constexpr qsizetype kAlwaysLiveRows = 64;

void dropCell(MarkdownTableCellText *cell)
{
    // Later, not now: the cell may be handling the event that changed the table.
    cell->setParentItem(nullptr);
    cell->setVisible(false);
    cell->deleteLater();
}

} // namespace

qsizetype MarkdownTableGrid::cellsSetOnThisThread() { return cellsSet; }
qsizetype MarkdownTableGrid::cellsMadeOnThisThread() { return cellsMade; }

void MarkdownTableGrid::retireCell(MarkdownTableCellText *cell)
{
    m_rowOf.erase(cell);
    if (m_spareCells.size() >= kMaxSpareCells) {
        dropCell(cell);
        return;
    }
    // Shown again, it holds another table's text: nothing of this one stays selected.
    cell->deselect();
    cell->setVisible(false);
    m_spareCells.push_back(cell);
}

MarkdownTableGrid::MarkdownTableGrid(QQuickItem *parent) : QQuickItem(parent) {}

QVariant MarkdownTableGrid::table() const { return QVariant::fromValue(m_table); }

void MarkdownTableGrid::setTable(const QVariant &table)
{
    MarkdownTable next = table.canConvert<MarkdownTable>() ? table.value<MarkdownTable>() : MarkdownTable();
    if (next == m_table && !m_rows.empty())
        return;
    m_table = std::move(next);
    if (isComponentComplete())
        apply();
    emit tableChanged();
}

void MarkdownTableGrid::setCellDelegate(QQmlComponent *delegate)
{
    if (delegate == m_delegate)
        return;
    m_delegate = delegate;
    // Cells of another delegate are made again.
    for (GridRow &row : m_rows)
        for (MarkdownTableCellText *cell : row.cells)
            dropCell(cell);
    for (MarkdownTableCellText *cell : m_spareCells)
        dropCell(cell);
    if (m_measurer)
        dropCell(m_measurer);
    m_measurer = nullptr;
    m_rows.clear();
    m_rowOf.clear();
    m_spareCells.clear();
    m_liveFirst = m_liveLast = 0;
    if (isComponentComplete())
        apply();
    emit cellDelegateChanged();
}

void MarkdownTableGrid::componentComplete()
{
    QQuickItem::componentComplete();
    apply();
}

MarkdownTableCellText *MarkdownTableGrid::takeCell(const MarkdownTableCell &value)
{
    if (!m_spareCells.empty()) {
        MarkdownTableCellText *cell = m_spareCells.back();
        m_spareCells.pop_back();
        cell->setCellValue(value);
        cell->setVisible(true);
        return cell;
    }
    MarkdownTableCellText *cell = makeCell();
    if (!cell)
        return nullptr;
    cell->setCellValue(value);
    m_delegate->completeCreate();
    connect(cell, &QQuickItem::implicitWidthChanged, this, &MarkdownTableGrid::cellSizeChanged);
    connect(cell, &QQuickItem::implicitHeightChanged, this, &MarkdownTableGrid::cellSizeChanged);
    return cell;
}

MarkdownTableCellText *MarkdownTableGrid::makeCell()
{
    if (!m_delegate)
        return nullptr;
    ++cellsMade;
    QQmlContext *context = m_delegate->creationContext() ? m_delegate->creationContext() : qmlContext(this);
    QObject *object = m_delegate->beginCreate(context);
    auto *cell = qobject_cast<MarkdownTableCellText *>(object);
    if (!cell) {
        delete object;
        return nullptr;
    }
    // Owned as well as shown: a visual parent only unparents its children when it goes.
    cell->setParent(this);
    cell->setParentItem(this);
    return cell;
}

void MarkdownTableGrid::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        follow(value.window);
    QQuickItem::itemChange(change, value);
}

void MarkdownTableGrid::follow(QQuickWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    // Read before each frame's polish, so rows that scroll near get their cells in that frame.
    if (m_window) {
        connect(m_window, &QQuickWindow::afterAnimating, this, &MarkdownTableGrid::updateLive);
        QMetaObject::invokeMethod(this, &MarkdownTableGrid::updateLive, Qt::QueuedConnection);
    }
}

void MarkdownTableGrid::measure(GridRow &row, const QList<MarkdownTableCell> &values)
{
    if (!m_measurer) {
        m_measurer = makeCell();
        if (!m_measurer)
            return;
        // Owned, but out of the item tree: never drawn, hovered or found among the cells.
        m_measurer->setParentItem(nullptr);
        m_measurer->setVisible(false);
        // At the widest a column may be: a text wraps there exactly as in its column, which is
        // as wide as its widest cell and no wider than this.
        m_measurer->setWidth(MarkdownTableCellText::kMaxTextWidth + 2 * MarkdownTableCellText::kHorizontalPadding);
        m_delegate->completeCreate();
    }
    row.widths.resize(size_t(values.size()));
    qreal height = 0;
    for (qsizetype c = 0; c < values.size(); ++c) {
        m_measurer->setCellValue(values.at(c));
        row.widths[size_t(c)] = std::ceil(m_measurer->implicitWidth());
        height = std::max(height, std::ceil(m_measurer->implicitHeight()));
    }
    row.height = height;
}

void MarkdownTableGrid::fill(GridRow &row, qsizetype r, const QList<MarkdownTableCell> &values)
{
    const qsizetype columns = values.size();
    while (qsizetype(row.cells.size()) > columns) {
        retireCell(row.cells.back());
        row.cells.pop_back();
    }
    for (qsizetype c = 0; c < columns; ++c) {
        ++cellsSet;
        if (c < qsizetype(row.cells.size())) {
            row.cells[size_t(c)]->setCellValue(values.at(c));
            continue;
        }
        MarkdownTableCellText *cell = takeCell(values.at(c));
        if (!cell)
            break;
        row.cells.push_back(cell);
        m_rowOf[cell] = r;
    }
}

void MarkdownTableGrid::apply()
{
    m_applying = true;
    const qsizetype columns = std::min(std::max<qsizetype>(1, m_table.alignments.size()), kMaxDrawnColumns);
    const qsizetype gridRows = MarkdownTableCells::gridRowCount(m_table);
    const bool columnsChanged = columns != m_columns || m_table.alignments.mid(0, columns) != m_alignments.mid(0, columns);

    while (qsizetype(m_rows.size()) > gridRows) {
        for (MarkdownTableCellText *cell : m_rows.back().cells)
            retireCell(cell);
        m_rows.pop_back();
    }
    m_liveLast = std::min(m_liveLast, gridRows);
    m_liveFirst = std::min(m_liveFirst, m_liveLast);
    const qsizetype kept = qsizetype(m_rows.size());
    m_rows.resize(size_t(gridRows));
    for (qsizetype r = 0; r < gridRows; ++r) {
        GridRow &row = m_rows[size_t(r)];
        const QStringList &texts = MarkdownTableCells::rowTexts(m_table, r);
        const GridRow::Shape shape{r == gridRows - 1, m_table.header.has_value(), !m_table.rows.isEmpty()};
        // A row the table still shares with the last one, in the same place and look, is as shown;
        // so is one whose texts are the same (a table parsed again from its start at an update):
        // comparing them costs a fraction of measuring them again.
        if (r < kept && !columnsChanged && !m_remeasure && shape == row.shape
            && (texts.isSharedWith(row.texts) || texts == row.texts))
            continue;
        const QList<MarkdownTableCell> values = MarkdownTableCells::rowCells(m_table, r, columns);
        measure(row, values);
        if (!row.cells.empty())
            fill(row, r, values);
        row.texts = texts;
        row.shape = shape;
        m_layoutFrom = std::min(m_layoutFrom, r);
    }
    m_columns = columns;
    m_alignments = m_table.alignments;
    m_layoutFrom = std::min(m_layoutFrom, gridRows);
    m_remeasure = false;
    m_applying = false;
    // Placed now, in the change that brought the new table: placing cells while the window
    // polishes would move items after the frame began and ask for a second frame.
    placeCells();
}

void MarkdownTableGrid::cellSizeChanged()
{
    if (m_inLayout || m_applying)
        return;
    if (m_rowOf.find(sender()) == m_rowOf.end())
        return; // a spare cell, placed when it is shown
    // A live cell that changes size on its own (a font or theme change, every cell at once):
    // the rows are measured again at the next polish, once.
    m_remeasure = true;
    polish();
}

void MarkdownTableGrid::updatePolish()
{
    if (m_remeasure)
        apply();
}

void MarkdownTableGrid::placeCells()
{
    // Column widths read every row's measured widths (a cheap read, no item); row places are
    // summed again from the first changed row.
    std::vector<qreal> widths(size_t(m_columns), 0);
    for (const GridRow &row : m_rows)
        for (size_t c = 0; c < row.widths.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row.widths[c]);
    m_columnWidths = widths;
    m_rowTops.resize(m_rows.size() + 1);
    m_rowTops[0] = 0;
    for (size_t r = size_t(std::max<qsizetype>(0, m_layoutFrom)); r < m_rows.size(); ++r)
        m_rowTops[r + 1] = m_rowTops[r] + m_rows[r].height;
    m_layoutFrom = std::numeric_limits<qsizetype>::max();
    qreal width = 0;
    for (qreal w : m_columnWidths)
        width += w;
    setImplicitSize(width, m_rowTops.back());
    m_placeAgain = true;
    updateLive();
    // A streamed table moves in its list once the update's work is done (a list that follows
    // the reply's end scrolls): the span is read again then, before the frame the update asks
    // for, so rows it brings near get their cells in that frame and not in one of their own.
    if (!m_liveCheckPosted) {
        m_liveCheckPosted = true;
        QMetaObject::invokeMethod(this, [this] {
            m_liveCheckPosted = false;
            updateLive();
        }, Qt::QueuedConnection);
    }
}

std::pair<qreal, qreal> MarkdownTableGrid::visibleSpan() const
{
    // Nothing is drawn outside a window: a long table makes its cells once it is in one.
    if (!m_window)
        return {0, 0};
    // Cut by every clipping ancestor: the table's own sideways scroller clips, but only the
    // list around it cuts it top and bottom.
    QRectF visible(QPointF(0, 0), QSizeF(m_window->size()));
    for (QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (ancestor->clip())
            visible &= ancestor->mapRectToScene(ancestor->clipRect());
    if (visible.isEmpty())
        return {0, 0};
    const QRectF local = mapRectFromScene(visible);
    return {local.top(), local.bottom()};
}

void MarkdownTableGrid::updateLive()
{
    if (m_inLayout || (m_rows.empty() && m_liveFirst == m_liveLast))
        return;
    const auto [top, bottom] = visibleSpan();
    qsizetype first = 0;
    qsizetype last = 0;
    if (qsizetype(m_rows.size()) <= kAlwaysLiveRows) {
        last = qsizetype(m_rows.size());
    } else if (bottom > top) {
        const qreal margin = std::max(kLiveMargin, bottom - top);
        // The rows whose place meets [from, to].
        const auto begin = m_rowTops.cbegin();
        const auto rowsEnd = begin + qsizetype(m_rows.size());
        const auto rowsMeeting = [&](qreal from, qreal to) {
            const qsizetype a = std::max<qsizetype>(0, (std::upper_bound(begin, rowsEnd, from) - begin) - 1);
            const qsizetype b = std::lower_bound(begin, rowsEnd, to) - begin;
            return std::pair{a, std::clamp<qsizetype>(b, a, qsizetype(m_rows.size()))};
        };
        // Rows within a margin of the span come live; live rows stay so until twice as far, so
        // a table that scrolls by a row or two (a list following a streamed reply) lets rows go
        // in batches, not one at every frame.
        const auto [nearFirst, nearLast] = rowsMeeting(top - margin, bottom + margin);
        const auto [farFirst, farLast] = rowsMeeting(top - 2 * margin, bottom + 2 * margin);
        const bool overlaps = m_liveFirst < m_liveLast && m_liveFirst < nearLast && m_liveLast > nearFirst;
        first = overlaps && m_liveFirst >= farFirst ? std::min(m_liveFirst, nearFirst) : nearFirst;
        last = overlaps && m_liveLast <= farLast ? std::max(m_liveLast, nearLast) : nearLast;
    }
    // Read before every frame: mostly nothing moved.
    if (!m_placeAgain && first == m_liveFirst && last == m_liveLast)
        return;
    m_placeAgain = false;
    m_inLayout = true;
    m_applying = true;
    // Rows that leave give their cells back first, for the rows that come.
    for (qsizetype r = m_liveFirst; r < m_liveLast; ++r) {
        if (r >= first && r < last)
            continue;
        for (MarkdownTableCellText *cell : m_rows[size_t(r)].cells)
            retireCell(cell);
        m_rows[size_t(r)].cells.clear();
    }
    for (qsizetype r = first; r < last; ++r) {
        GridRow &row = m_rows[size_t(r)];
        if (row.cells.empty())
            fill(row, r, MarkdownTableCells::rowCells(m_table, r, m_columns));
        qreal x = 0;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            MarkdownTableCellText *cell = row.cells[c];
            cell->setX(x);
            cell->setY(m_rowTops[size_t(r)]);
            cell->setWidth(m_columnWidths[c]);
            cell->setHeight(row.height);
            x += m_columnWidths[c];
        }
    }
    m_liveFirst = first;
    m_liveLast = last;
    m_applying = false;
    m_inLayout = false;
}

} // namespace halvern
