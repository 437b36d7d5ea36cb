#include "chat/markdown/SelectableRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <cmath>

namespace halvern {

namespace {

bool holdsLink(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().isAnchor())
                return true;
    return false;
}

} // namespace

SelectableRichText::SelectableRichText(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_cursor(&m_document), m_laidOutWidth(qQNaN()), m_naturalWidth(qQNaN())
{
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_alignment);
    m_document.setDefaultTextOption(option);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(QCursor(Qt::IBeamCursor));
}

bool SelectableRichText::setContent(const QString &html, const QFont &font, qreal lineSpacing, DocumentWriter writer)
{
    const bool htmlChanges = m_html != html;
    const bool fontChanges = m_font != font;
    const bool spacingChanges = !qFuzzyCompare(m_lineSpacing, lineSpacing);
    if (!htmlChanges && !fontChanges && !spacingChanges)
        return false;
    const bool hadSelection = m_cursor.hasSelection() && htmlChanges;
    // The document lays its whole text out again for every new font, at the last width: with a
    // null page that waits for the one layout below, which the new text needs anyway.
    m_document.setPageSize(QSizeF(0, 0));
    m_font = font;
    if (fontChanges)
        m_document.setDefaultFont(font);
    // Measured again for the new text or font.
    m_naturalWidth = qQNaN();
    m_lineSpacing = lineSpacing;
    if (htmlChanges) {
        m_html = html;
        m_writer = std::move(writer);
        if (isComponentComplete())
            loadDocument();
        setHovered(QString());
    }
    relayout();
    if (htmlChanges)
        emit htmlChanged();
    if (fontChanges)
        emit fontChanged();
    if (spacingChanges)
        emit lineSpacingChanged();
    if (hadSelection)
        emit selectionChanged();
    return true;
}

void SelectableRichText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void SelectableRichText::setSelectionColor(const QColor &color)
{
    if (m_selectionColor == color)
        return;
    m_selectionColor = color;
    if (m_cursor.hasSelection())
        update();
    emit selectionColorChanged();
}

void SelectableRichText::setSelectedTextColor(const QColor &color)
{
    if (m_selectedTextColor == color)
        return;
    m_selectedTextColor = color;
    if (m_cursor.hasSelection())
        update();
    emit selectedTextColorChanged();
}

void SelectableRichText::setHorizontalAlignment(int alignment)
{
    const auto value = Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask;
    if (m_alignment == value)
        return;
    m_alignment = value;
    QTextOption option = m_document.defaultTextOption();
    option.setAlignment(m_alignment);
    m_document.setDefaultTextOption(option);
    relayout();
    emit layoutOptionsChanged();
}

void SelectableRichText::setMeasuresNaturalWidth(bool measures)
{
    if (m_measuresNaturalWidth == measures)
        return;
    m_measuresNaturalWidth = measures;
    // Before the first layout (a subclass choosing it as it is made) the first one will use it.
    if (!std::isnan(m_laidOutWidth))
        relayout();
    emit layoutOptionsChanged();
}

QString SelectableRichText::selectedText() const
{
    return m_cursor.hasSelection() ? QTextDocumentFragment(m_cursor).toPlainText() : QString();
}

QString SelectableRichText::plainText() const
{
    return m_document.toPlainText();
}

void SelectableRichText::selectAll()
{
    m_cursor.select(QTextCursor::Document);
    selectionMoved();
}

void SelectableRichText::deselect()
{
    if (!m_cursor.hasSelection())
        return;
    m_cursor.clearSelection();
    selectionMoved();
}

void SelectableRichText::copy() const
{
    if (!m_cursor.hasSelection())
        return;
    const QTextDocumentFragment fragment(m_cursor);
    auto *data = new QMimeData;
    data->setText(fragment.toPlainText());
    data->setHtml(fragment.toHtml());
    QGuiApplication::clipboard()->setMimeData(data);
}

QString SelectableRichText::linkAt(const QPointF &point) const
{
    return m_document.documentLayout()->anchorAt(point - textOrigin());
}

void SelectableRichText::paint(QPainter *painter)
{
    paintDecorations(painter);
    painter->translate(textOrigin());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_color);
    if (m_cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = m_cursor;
        selection.format.setBackground(m_selectionColor);
        selection.format.setForeground(m_selectedTextColor);
        context.selections << selection;
    }
    m_document.documentLayout()->draw(painter, context);
}

void SelectableRichText::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Made once, with everything the bindings gave, and laid out once.
    if (!m_html.isEmpty())
        loadDocument();
    relayout();
}

void SelectableRichText::loadDocument()
{
    // A null page keeps the document from laying its text out again at each insertion; the
    // layout that follows every load lays the finished text out once, keeping its glyphs.
    m_document.setPageSize(QSizeF(0, 0));
    if (!m_writer || !m_writer(m_document))
        m_document.setHtml(m_html);
    // The writer is kept only until the document is made: it holds the block's text.
    m_writer = {};
    m_cursor = QTextCursor(&m_document);
    // Hovering only finds links. The window hands every frame's hover to each item that takes
    // it, so text without links takes none: a long reply's blocks then cost nothing there.
    setAcceptHoverEvents(holdsLink(m_document));
}

void SelectableRichText::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && !value.window)
        deselect();
    QQuickPaintedItem::itemChange(change, value);
}

void SelectableRichText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        const qreal wrap = wrapWidth();
        if (!(wrap == m_laidOutWidth))
            relayout();
    }
}

qreal SelectableRichText::wrapWidth() const
{
    return width() > 0 ? std::max<qreal>(0, textWidthFor(width())) : -1;
}

void SelectableRichText::relayout()
{
    if (!isComponentComplete())
        return;
    // A new implicit size can give this item a new width at once (a table cell sized by its
    // text): that layout runs after this one, not inside it, so the last one's sizes stand.
    if (m_inLayout) {
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    for (int pass = 0; pass < 4; ++pass) {
        m_layoutAgain = false;
        layoutOnce();
        if (!m_layoutAgain)
            break;
    }
    m_inLayout = false;
    update();
}

void SelectableRichText::layoutOnce()
{
    // Lines keep the glyphs shaped for the layout, so that painting does not shape them again.
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    const qreal wrap = wrapWidth();
    qreal natural = -1;
    if (m_measuresNaturalWidth && wrap >= 0) {
        // The unwrapped width depends on the text alone: measured once for each text, not at
        // each new width the item is given.
        if (std::isnan(m_naturalWidth)) {
            m_document.setTextWidth(-1);
            m_naturalWidth = m_document.idealWidth();
        }
        natural = m_naturalWidth;
    }
    m_document.setTextWidth(wrap);
    m_laidOutWidth = wrap;
    const QSizeF size = m_document.size();
    if (m_measuresNaturalWidth && wrap < 0)
        m_naturalWidth = m_document.idealWidth();
    const qreal contentWidth = wrap < 0 ? size.width() : natural >= 0 ? natural : m_document.idealWidth();
    const qreal height = size.height();

    // The first line's baseline, for views that line other text up with it.
    qreal baseline = textOrigin().y();
    const QTextBlock first = m_document.firstBlock();
    if (const QTextLayout *layout = first.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineAt(0);
        baseline += layout->position().y() + line.y() + line.ascent();
    }
    setBaselineOffset(baseline);

    const qreal visible = std::max<qreal>(0, height - m_lineSpacing);
    if (!qFuzzyCompare(visible + 1, m_visibleHeight + 1)) {
        m_visibleHeight = visible;
        emit visibleHeightChanged();
    }
    const QSizeF implicit = implicitSizeFor(std::ceil(contentWidth), visible);
    setImplicitSize(implicit.width(), implicit.height());
}

int SelectableRichText::positionAt(const QPointF &point) const
{
    const int at = m_document.documentLayout()->hitTest(point - textOrigin(), Qt::FuzzyHit);
    return std::max(0, at);
}

void SelectableRichText::setHovered(const QString &link)
{
    if (m_hoveredLink == link)
        return;
    m_hoveredLink = link;
    setCursor(QCursor(link.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor));
    emit hoveredLinkChanged();
}

void SelectableRichText::selectionMoved()
{
    update();
    emit selectionChanged();
}

void SelectableRichText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Focused, so the keys for copying and selecting everything reach it.
    forceActiveFocus(Qt::MouseFocusReason);
    m_pressedLink = linkAt(event->position());
    const int at = positionAt(event->position());
    m_cursor.setPosition(at, (event->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    m_selecting = true;
    selectionMoved();
    event->accept();
}

void SelectableRichText::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position());
    if (at != m_cursor.position()) {
        m_cursor.setPosition(at, QTextCursor::KeepAnchor);
        // A drag that selects keeps the mouse from the list around it, which would scroll instead.
        if (m_cursor.hasSelection())
            setKeepMouseGrab(true);
        selectionMoved();
    }
    event->accept();
}

void SelectableRichText::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting) {
        event->ignore();
        return;
    }
    m_selecting = false;
    setKeepMouseGrab(false);
    const QString link = m_pressedLink;
    m_pressedLink.clear();
    if (!m_cursor.hasSelection() && !link.isEmpty() && linkAt(event->position()) == link)
        emit linkActivated(link);
    event->accept();
}

void SelectableRichText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_cursor.setPosition(positionAt(event->position()));
    m_cursor.select(QTextCursor::WordUnderCursor);
    m_pressedLink.clear();
    m_selecting = true;
    selectionMoved();
    event->accept();
}

void SelectableRichText::hoverMoveEvent(QHoverEvent *event)
{
    setHovered(linkAt(event->position()));
    event->ignore();
}

void SelectableRichText::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(QString());
    event->ignore();
}

void SelectableRichText::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy && m_cursor.hasSelection()) {
        copy();
        event->accept();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
    } else {
        event->ignore();
    }
}

void SelectableRichText::focusOutEvent(QFocusEvent *event)
{
    // As in other read-only text: the selection goes with the focus, except to a menu or
    // another window.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        deselect();
    QQuickPaintedItem::focusOutEvent(event);
}

} // namespace halvern
