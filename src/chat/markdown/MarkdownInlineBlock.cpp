/*
 * Lays out and paints one block of text together with the list marker or quote bar that stands to
 * its left. rebuild picks font and colour from the kind, measures the marker, then hands the text
 * to showInline. textOrigin, implicitSizeFor and paintDecorations work from the same fields and
 * column constants, so a change to a column or gap has to hold in all of them or text and marker
 * drift apart. They also rely on the marker advance that rebuild stored last.
 */
#include "chat/markdown/MarkdownInlineBlock.h"

#include "chat/ChatTypography.h"
#include "chat/markdown/MarkdownText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace halvern {

namespace {

// The list marker's column and the gap after it, and the quote bar and its gap.
constexpr qreal kBulletWidth = 12;
// A floor, not a fixed width: a longer number widens the column of its own item only.
constexpr qreal kOrderedMinWidth = 18;
constexpr qreal kBulletGap = 8;
constexpr qreal kOrderedGap = 6;
constexpr qreal kQuoteBarWidth = 3;
constexpr qreal kQuoteGap = 8;

} // namespace

MarkdownInlineBlock::MarkdownInlineBlock(QQuickItem *parent) : MarkdownStyledText(parent) {}

void MarkdownInlineBlock::setKind(const QString &kind) { assign(m_kind, kind, &MarkdownInlineBlock::blockChanged); }
void MarkdownInlineBlock::setText(const QString &text) { assign(m_text, text, &MarkdownInlineBlock::blockChanged); }
void MarkdownInlineBlock::setLevel(int level) { assign(m_level, level, &MarkdownInlineBlock::blockChanged); }
void MarkdownInlineBlock::setMarker(const QString &marker) { assign(m_marker, marker, &MarkdownInlineBlock::blockChanged); }
void MarkdownInlineBlock::setLeadingPadding(qreal padding) { assign(m_leadingPadding, padding, &MarkdownInlineBlock::blockChanged); }

void MarkdownInlineBlock::setBlock(const QString &kind, const QString &text, int level, const QString &marker,
                                   qreal leadingPadding)
{
    if (kind == m_kind && text == m_text && level == m_level && marker == m_marker && leadingPadding == m_leadingPadding)
        return;
    m_kind = kind;
    m_text = text;
    m_level = level;
    m_marker = marker;
    m_leadingPadding = leadingPadding;
    // Before completion the fields are only stored, and componentComplete does the one build; the
    // signal goes out in both cases.
    if (isComponentComplete())
        rebuild();
    emit blockChanged();
}

bool MarkdownInlineBlock::isListItem() const
{
    return m_kind == QLatin1String("bullet") || m_kind == QLatin1String("ordered");
}

QColor MarkdownInlineBlock::secondaryColor() const { return MarkdownText::secondaryColor(textColor()); }

qreal MarkdownInlineBlock::markerWidth() const
{
    // An advance of 11.5 gives a column of 18, one of 25 a column of 25.
    if (m_kind == QLatin1String("ordered"))
        return std::max(kOrderedMinWidth, m_markerAdvance);
    return kBulletWidth;
}

void MarkdownInlineBlock::rebuild()
{
    const bool heading = m_kind == QLatin1String("heading");
    const QColor primary = m_kind == QLatin1String("quote") ? secondaryColor() : textColor();
    const QFont font = heading ? typography().font(MarkdownText::headingSize(m_level, bodySize()), QFont::DemiBold) : bodyFont();
    // Measured before showInline, since layout asks textOrigin for it, and in the body font that
    // paintDecorations draws the marker with.
    m_markerAdvance = isListItem() ? QFontMetricsF(bodyFont()).horizontalAdvance(m_marker) : 0;
    // A new marker or indent moves the text without changing it.
    if (!showInline(m_text, heading, primary, font))
        relayout();
}

QPointF MarkdownInlineBlock::textOrigin() const
{
    // With a padding of 16, a bullet's text starts at 16 + 12 + 8 = 36.
    if (isListItem())
        return {m_leadingPadding + markerWidth() + (m_kind == QLatin1String("ordered") ? kOrderedGap : kBulletGap), 0};
    if (m_kind == QLatin1String("quote"))
        return {kQuoteBarWidth + kQuoteGap, 0};
    return {};
}

QSizeF MarkdownInlineBlock::implicitSizeFor(qreal textWidth, qreal visibleHeight) const
{
    qreal height = visibleHeight;
    // An item with no visible text still has room for its marker: baseline 14 and descent 4 give
    // at least 18.
    if (isListItem()) {
        // The marker hangs from the first line's baseline.
        height = std::max(height, baselineOffset() + QFontMetricsF(bodyFont()).descent());
    }
    return {textOrigin().x() + textWidth, height};
}

void MarkdownInlineBlock::paintDecorations(QPainter *painter)
{
    if (m_kind == QLatin1String("quote")) {
        // A bar the height of the text.
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, kQuoteBarWidth, visibleHeight()), kQuoteBarWidth / 2, kQuoteBarWidth / 2);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(bar, MarkdownText::withAlpha(secondaryColor(), 0.5));
        painter->restore();
    } else if (isListItem()) {
        // The marker in the secondary style, on the first line's baseline: numbers to the right
        // of their column, bullets centred in it.
        const qreal column = markerWidth();
        // In an 18 wide column a number 11.5 wide starts 6.5 in; a bullet 5 wide starts 3.5 into
        // its 12.
        const qreal x = m_leadingPadding + (m_kind == QLatin1String("ordered") ? column - m_markerAdvance : (column - m_markerAdvance) / 2);
        painter->save();
        painter->setFont(bodyFont());
        painter->setPen(secondaryColor());
        painter->drawText(QPointF(x, baselineOffset()), m_marker);
        painter->restore();
    }
}

} // namespace halvern
