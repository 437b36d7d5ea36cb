/*
 * Draws one table cell and works out the size it asks for. A new cell value goes through assign(),
 * which rebuilds the text once the item is complete. Either the text changes, or only a repaint is
 * requested for new shading and lines. The padding constants link the text origin, the wrapping
 * width and the implicit size, so these three must change together.
 */
#include "chat/markdown/MarkdownTableCellText.h"

#include "chat/markdown/MarkdownText.h"

#include <QPainter>
#include <QPainterPath>

namespace halvern {

namespace {
// A cell must be destroyed on the thread that made it, or the counts of both threads go wrong.
thread_local qsizetype liveCells = 0;
} // namespace

MarkdownTableCellText::MarkdownTableCellText(QQuickItem *parent) : MarkdownStyledText(parent)
{
    ++liveCells;
    // implicitSizeFor() needs the unwrapped width to size the column.
    setMeasuresNaturalWidth(true);
}

MarkdownTableCellText::~MarkdownTableCellText()
{
    --liveCells;
}

qsizetype MarkdownTableCellText::liveOnThisThread() { return liveCells; }

void MarkdownTableCellText::setCellValue(const MarkdownTableCell &cell)
{
    assign(m_cell, cell, &MarkdownTableCellText::cellChanged);
}

// The alignment is set on each rebuild, outside the text comparison in showInline(), because it
// can change while the text stays the same.
void MarkdownTableCellText::rebuild()
{
    setHorizontalAlignment(m_cell.alignment == MarkdownTable::Alignment::Center     ? Qt::AlignHCenter
                           : m_cell.alignment == MarkdownTable::Alignment::Trailing ? Qt::AlignRight
                                                                                   : Qt::AlignLeft);
    // New separators or a new background change only the picture.
    if (!showInline(m_cell.text, false, textColor(), bodyFont(m_cell.header ? QFont::DemiBold : QFont::Normal)))
        update();
}

QPointF MarkdownTableCellText::textOrigin() const
{
    // Centred in the row's height, which the tallest cell of the row sets.
    return {kHorizontalPadding, std::max<qreal>(0, (height() - visibleHeight()) / 2)};
}

qreal MarkdownTableCellText::textWidthFor(qreal width) const { return width - 2 * kHorizontalPadding; }

QSizeF MarkdownTableCellText::implicitSizeFor(qreal textWidth, qreal visibleHeight) const
{
    // A wrapping text's implicit width is its natural, unwrapped width; the column takes at most
    // the widest allowed.
    return {std::min(textWidth, kMaxTextWidth) + 2 * kHorizontalPadding, visibleHeight + 2 * kVerticalPadding};
}

void MarkdownTableCellText::paintDecorations(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    const qreal alpha = m_cell.background == MarkdownTableCell::Background::Header   ? 0.07
                        : m_cell.background == MarkdownTableCell::Background::Stripe ? 0.03
                                                                                     : 0;
    painter->save();
    if (alpha > 0) {
        // Rounded only where the cell meets a rounded corner of the table.
        const qreal r = std::min({kCornerRadius, box.width() / 2, box.height() / 2});
        const auto radius = [&](bool corner) { return corner ? r : 0.0; };
        const qreal tl = radius(m_cell.topLeft), tr = radius(m_cell.topRight), bl = radius(m_cell.bottomLeft),
                    br = radius(m_cell.bottomRight);
        // The outline runs clockwise from the top left. Qt counts angles anticlockwise from three
        // o'clock, hence the sweeps of -90. A square corner has radius 0, so its lines meet at the
        // corner itself and the arc is skipped.
        QPainterPath path;
        path.moveTo(box.left() + tl, box.top());
        path.lineTo(box.right() - tr, box.top());
        if (tr > 0)
            path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
        path.lineTo(box.right(), box.bottom() - br);
        if (br > 0)
            path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
        path.lineTo(box.left() + bl, box.bottom());
        if (bl > 0)
            path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
        path.lineTo(box.left(), box.top() + tl);
        if (tl > 0)
            path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
        path.closeSubpath();
        // Straight-edged cells are filled without smoothing, which would blend edges that fall
        // between pixels and could show as seams between neighbours.
        painter->setRenderHint(QPainter::Antialiasing, tl > 0 || tr > 0 || bl > 0 || br > 0);
        painter->fillPath(path, MarkdownText::withAlpha(textColor(), alpha));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
    // The separators lie inside the cell's own box, on its last pixel row and column, and are
    // painted over the shading.
    if (m_cell.bottomLine)
        painter->fillRect(QRectF(0, box.height() - 1, box.width(), 1), MarkdownText::withAlpha(textColor(), 0.08));
    if (m_cell.trailingLine)
        painter->fillRect(QRectF(box.width() - 1, 0, 1, box.height()), MarkdownText::withAlpha(textColor(), 0.06));
    painter->restore();
}

} // namespace halvern
