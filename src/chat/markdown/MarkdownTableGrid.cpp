#include "chat/markdown/MarkdownTableGrid.h"

#include "chat/markdown/MarkdownTableCellText.h"
#include "chat/markdown/MarkdownTableCells.h"

#include <QQmlContext>
#include <QQmlEngine>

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
    m_rows.clear();
    m_rowOf.clear();
    m_spareCells.clear();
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
    const qsizetype kept = qsizetype(m_rows.size());
    m_rows.resize(size_t(gridRows));
    for (qsizetype r = 0; r < gridRows; ++r) {
        GridRow &row = m_rows[size_t(r)];
        const QStringList &texts = MarkdownTableCells::rowTexts(m_table, r);
        const GridRow::Shape shape{r == gridRows - 1, m_table.header.has_value(), !m_table.rows.isEmpty()};
        // A row the table still shares with the last one, in the same place and look, is as shown.
        if (r < kept && !columnsChanged && shape == row.shape && texts.isSharedWith(row.texts))
            continue;
        const QList<MarkdownTableCell> values = MarkdownTableCells::rowCells(m_table, r, columns);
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
        row.texts = texts;
        row.shape = shape;
        m_layoutFrom = std::min(m_layoutFrom, r);
    }
    m_columns = columns;
    m_alignments = m_table.alignments;
    m_layoutFrom = std::min(m_layoutFrom, gridRows);
    m_applying = false;
    // Placed now, in the change that brought the new table: placing cells while the window
    // polishes would move items after the frame began and ask for a second frame.
    placeCells();
}

void MarkdownTableGrid::cellSizeChanged()
{
    if (m_inLayout)
        return;
    const auto found = m_rowOf.find(sender());
    if (found == m_rowOf.end())
        return; // a spare cell, placed when it is shown
    m_layoutFrom = std::min(m_layoutFrom, found->second);
    // A table's own change places its cells once at its end; a cell that changes size on its
    // own (a font or theme change, a dozen at once) is placed at the next polish.
    if (!m_applying)
        polish();
}

void MarkdownTableGrid::updatePolish()
{
    placeCells();
}

void MarkdownTableGrid::placeCells()
{
    m_inLayout = true;
    // Column widths read every cell's width (a cheap read); only when one changed are the rows
    // above the first changed row placed again.
    std::vector<qreal> widths(size_t(m_columns), 0);
    for (const GridRow &row : m_rows)
        for (size_t c = 0; c < row.cells.size(); ++c)
            widths[c] = std::max(widths[c], std::ceil(row.cells[c]->implicitWidth()));
    if (widths != m_columnWidths) {
        m_columnWidths = widths;
        m_layoutFrom = 0;
    }
    m_rowHeights.resize(m_rows.size());
    qreal y = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const GridRow &row = m_rows[r];
        if (qsizetype(r) < m_layoutFrom) {
            y += m_rowHeights[r];
            continue;
        }
        qreal x = 0;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            row.cells[c]->setX(x);
            row.cells[c]->setY(y);
            row.cells[c]->setWidth(m_columnWidths[c]);
            x += m_columnWidths[c];
        }
        // Heights after widths: a cell's text wraps in its column.
        qreal height = 0;
        for (MarkdownTableCellText *cell : row.cells)
            height = std::max(height, std::ceil(cell->implicitHeight()));
        for (MarkdownTableCellText *cell : row.cells)
            cell->setHeight(height);
        m_rowHeights[r] = height;
        y += height;
    }
    qreal width = 0;
    for (qreal w : m_columnWidths)
        width += w;
    m_layoutFrom = std::numeric_limits<qsizetype>::max();
    setImplicitSize(width, y);
    m_inLayout = false;
}

} // namespace halvern
