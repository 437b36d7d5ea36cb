#pragma once

#include "chat/markdown/MarkdownTable.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <unordered_map>
#include <vector>

namespace halvern {

class MarkdownTableCellText;
struct MarkdownTableCell;

// A pipe table's cells laid out as a grid: each column as wide as its widest cell, each row as
// tall as its tallest. A new table (a streamed one grows at every update) touches only the rows
// whose texts or look changed: rows the table still shares with the last one are passed over
// without reading their cells, so an update costs the rows that changed, not the whole table.
// Every row is measured (by one hidden cell), but in a long table only the rows near the visible
// part of the window have cells: a table of thousands of rows is a few dozen rows of items, which the
// renderer walks at every frame, not thousands. Cells are made from `cellDelegate` (a
// MarkdownTableCellText) as rows come near; the cells of rows that leave are kept hidden for
// rows to come.
class MarkdownTableGrid : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A MarkdownTable, as the document model gives it; anything else is an empty table.
    Q_PROPERTY(QVariant table READ table WRITE setTable NOTIFY tableChanged)
    Q_PROPERTY(QQmlComponent *cellDelegate READ cellDelegate WRITE setCellDelegate NOTIFY cellDelegateChanged)
    // Columns past kMaxDrawnColumns are not drawn.
    Q_PROPERTY(int drawnColumns READ drawnColumns NOTIFY tableChanged)
public:
    // A line of pipes from a model is a table of as many columns: drawing each would make
    // thousands of cells, and no one reads a table that wide.
    static constexpr qsizetype kMaxDrawnColumns = 64;

    explicit MarkdownTableGrid(QQuickItem *parent = nullptr);

    QVariant table() const;
    void setTable(const QVariant &table);
    QQmlComponent *cellDelegate() const { return m_delegate; }
    void setCellDelegate(QQmlComponent *delegate);
    int drawnColumns() const { return int(m_columns); }

    // Cells given a new value on the calling thread so far: what an update costs.
    static qsizetype cellsSetOnThisThread();
    // Cells made (QML objects created) on the calling thread so far.
    static qsizetype cellsMadeOnThisThread();
    // The rows that have cells, [first, last).
    std::pair<qsizetype, qsizetype> liveRows() const { return {m_liveFirst, m_liveLast}; }

signals:
    void tableChanged();
    void cellDelegateChanged();

protected:
    void updatePolish() override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    struct GridRow {
        // What a row's look depends on besides its place: whether it is the last row, and the
        // header's presence and whether a body follows it.
        struct Shape {
            bool last = false;
            bool hasHeader = false;
            bool hasBody = false;
            bool operator==(const Shape &) const = default;
        };
        QStringList texts; // as last shown, shared with the table it came from
        Shape shape;
        std::vector<qreal> widths; // each cell's width, as measured
        qreal height = 0;
        std::vector<MarkdownTableCellText *> cells; // only while the row is live
    };

    void apply();
    // Measures a row's cells with the hidden cell.
    void measure(GridRow &row, const QList<MarkdownTableCell> &values);
    // Gives a live row's cells their values, making or retiring cells to match the columns.
    void fill(GridRow &row, qsizetype r, const QList<MarkdownTableCell> &values);
    // The part of the grid the window shows, in its coordinates; none outside a window.
    std::pair<qreal, qreal> visibleSpan() const;
    // Makes the rows near the visible span live and places their cells.
    void updateLive();
    void follow(QQuickWindow *window);
    // A cell showing `value`: a spare one if the grid has one, else a new one.
    MarkdownTableCellText *takeCell(const MarkdownTableCell &value);
    MarkdownTableCellText *makeCell();
    // A cell no row shows any more: kept hidden for a later row, up to a bound.
    void retireCell(MarkdownTableCellText *cell);
    void cellSizeChanged();
    void placeCells();

    MarkdownTable m_table;
    QPointer<QQmlComponent> m_delegate;
    std::vector<GridRow> m_rows;
    QList<MarkdownTable::Alignment> m_alignments; // as last shown
    qsizetype m_columns = 0;
    std::unordered_map<QObject *, qsizetype> m_rowOf; // each shown cell's grid row
    std::vector<MarkdownTableCellText *> m_spareCells; // hidden, children of the grid
    std::vector<qreal> m_columnWidths;
    // Where each row starts, and the grid's height after the last.
    std::vector<qreal> m_rowTops{0};
    qsizetype m_liveFirst = 0;
    qsizetype m_liveLast = 0;
    MarkdownTableCellText *m_measurer = nullptr;
    QPointer<QQuickWindow> m_window;
    // A live cell changed size by itself (a new font): every row is measured again.
    bool m_remeasure = false;
    // The table changed since its live cells were placed.
    bool m_placeAgain = false;
    bool m_liveCheckPosted = false;
    // The first row to place again at the next layout.
    qsizetype m_layoutFrom = 0;
    bool m_inLayout = false;
    bool m_applying = false;
};

} // namespace halvern
