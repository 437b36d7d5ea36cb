#pragma once

#include "chat/markdown/MarkdownStyledText.h"
#include "chat/markdown/MarkdownTableCells.h"

#include <QVariantMap>

namespace halvern {

// One cell of a drawn table as a single item: its background (shaded for the header, striped for
// every other body row, rounded where it meets the table's rounded outline), its separators and
// its inline Markdown, centred in the row's height. A table of twelve cells made while a reply
// streams is twelve items.
class MarkdownTableCellText : public MarkdownStyledText {
    Q_OBJECT
    QML_ELEMENT
    // The cell as the document model gives it: text, header, alignment, background,
    // bottomLine, trailingLine and the four corner flags.
    Q_PROPERTY(QVariantMap cell READ cell WRITE setCell NOTIFY cellChanged)
public:
    // Text wider than this wraps; the space around the text.
    static constexpr qreal kMaxTextWidth = 360;
    static constexpr qreal kHorizontalPadding = 10;
    static constexpr qreal kVerticalPadding = 6;
    static constexpr qreal kCornerRadius = 7;

    explicit MarkdownTableCellText(QQuickItem *parent = nullptr);
    ~MarkdownTableCellText() override;
    // Cells alive on the calling thread, for the tests that check none outlives its table.
    static qsizetype liveOnThisThread();

    QVariantMap cell() const { return MarkdownTableCells::cellToVariant(m_cell); }
    void setCell(const QVariantMap &cell) { setCellValue(MarkdownTableCells::cellFromVariant(cell)); }
    const MarkdownTableCell &cellValue() const { return m_cell; }
    // Builds the cell again only when it changed.
    void setCellValue(const MarkdownTableCell &cell);

signals:
    void cellChanged();

protected:
    QPointF textOrigin() const override;
    qreal textWidthFor(qreal width) const override;
    void paintDecorations(QPainter *painter) override;
    QSizeF implicitSizeFor(qreal textWidth, qreal visibleHeight) const override;

private:
    void rebuild() override;

    MarkdownTableCell m_cell;
};

} // namespace halvern
