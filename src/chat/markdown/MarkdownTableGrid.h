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
// Cells are made from `cellDelegate` (a MarkdownTableCellText) as rows and columns appear; the
// cells of rows that go are kept hidden for rows to come.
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

signals:
    void tableChanged();
    void cellDelegateChanged();

protected:
    void updatePolish() override;
    void componentComplete() override;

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
        std::vector<MarkdownTableCellText *> cells;
    };

    void apply();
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
    std::vector<qreal> m_rowHeights;
    // The first row to place again at the next layout.
    qsizetype m_layoutFrom = 0;
    bool m_inLayout = false;
    bool m_applying = false;
};

} // namespace halvern
