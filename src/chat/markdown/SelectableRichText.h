#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace halvern {

// Read-only, wrapped rich text that can be selected with the mouse and copied: one laid-out
// document painted as a picture. A reply holds hundreds of these (every paragraph, list item and
// table cell), made while it streams and as the reader scrolls; a text edit item per block took
// half as long again to make. Links are reported on a click that selects nothing.
class SelectableRichText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
    Q_PROPERTY(QFont font READ font NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(QColor selectedTextColor READ selectedTextColor WRITE setSelectedTextColor NOTIFY selectedTextColorChanged)
    // The line spacing the html asks for. The layout also adds it below the last line; the
    // visible height leaves that part out.
    Q_PROPERTY(qreal lineSpacing READ lineSpacing NOTIFY lineSpacingChanged)
    Q_PROPERTY(qreal visibleHeight READ visibleHeight NOTIFY visibleHeightChanged)
    Q_PROPERTY(int horizontalAlignment READ horizontalAlignment NOTIFY layoutOptionsChanged)
    // When set, a wrapping text's implicit width is its unwrapped width (a table cell sizes its
    // column by it); otherwise it is the width of the widest wrapped line.
    Q_PROPERTY(bool measuresNaturalWidth READ measuresNaturalWidth NOTIFY layoutOptionsChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(QString hoveredLink READ hoveredLink NOTIFY hoveredLinkChanged)
    // The text without its formatting, for assistive technologies.
    Q_PROPERTY(QString plainText READ plainText NOTIFY htmlChanged)
public:
    explicit SelectableRichText(QQuickItem *parent = nullptr);

    QString html() const { return m_html; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor &color);
    QColor selectedTextColor() const { return m_selectedTextColor; }
    void setSelectedTextColor(const QColor &color);
    qreal lineSpacing() const { return m_lineSpacing; }
    qreal visibleHeight() const { return m_visibleHeight; }
    int horizontalAlignment() const { return int(m_alignment); }
    bool measuresNaturalWidth() const { return m_measuresNaturalWidth; }
    QString selectedText() const;
    QString hoveredLink() const { return m_hoveredLink; }
    QString plainText() const;
    // The laid-out text, to measure it.
    const QTextDocument &document() const { return m_document; }

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselect();
    Q_INVOKABLE void copy() const;
    // The link under `point` (item coordinates), or an empty string.
    Q_INVOKABLE QString linkAt(const QPointF &point) const;

    void paint(QPainter *painter) override;

signals:
    void htmlChanged();
    void fontChanged();
    void colorChanged();
    void selectionColorChanged();
    void selectedTextColorChanged();
    void lineSpacingChanged();
    void visibleHeightChanged();
    void layoutOptionsChanged();
    void selectionChanged();
    void hoveredLinkChanged();
    void linkActivated(const QString &link);

protected:
    void setHorizontalAlignment(int alignment);
    void setMeasuresNaturalWidth(bool measures);
    // For views that draw more than the text (a list marker, a quote bar): where the text
    // starts, what they draw under it, and their size for the text's width and visible height.
    virtual QPointF textOrigin() const { return {}; }
    // The width the text wraps at in an item `width` wide.
    virtual qreal textWidthFor(qreal width) const { return width - textOrigin().x(); }
    virtual void paintDecorations(QPainter *) {}
    virtual QSizeF implicitSizeFor(qreal textWidth, qreal visibleHeight) const { return {textWidth, visibleHeight}; }
    // Writes the document `html` describes straight into the given document; false when it
    // cannot, and the html is parsed instead.
    using DocumentWriter = std::function<bool(QTextDocument &)>;
    // Sets the html, font and line spacing at once, laid out once; false when none changed.
    // With a writer, the document is written by it rather than parsed from the html.
    bool setContent(const QString &html, const QFont &font, qreal lineSpacing, DocumentWriter writer = {});
    // Lays the document out again for the current width, options and text.
    void relayout();

    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    // Taken out of its window (a view given back to a pool, to show other text later), the
    // text keeps no selection.
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void layoutOnce();
    void loadDocument();
    // The width lines wrap at, or -1 (none) while the item has no width.
    qreal wrapWidth() const;
    int positionAt(const QPointF &point) const;
    void setHovered(const QString &link);
    void selectionMoved();

    QTextDocument m_document;
    QTextCursor m_cursor;
    QString m_html;
    DocumentWriter m_writer;
    QFont m_font;
    QColor m_color = Qt::black;
    QColor m_selectionColor = QColor(0x33, 0x99, 0xff);
    QColor m_selectedTextColor = Qt::white;
    qreal m_lineSpacing = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_measuresNaturalWidth = false;
    // The wrap width of the last layout; NaN before the first.
    qreal m_laidOutWidth;
    // The text's unwrapped width, when measured; NaN until then and after each change.
    qreal m_naturalWidth;
    qreal m_visibleHeight = 0;
    QString m_hoveredLink;
    QString m_pressedLink;
    bool m_selecting = false;
    bool m_inLayout = false;
    bool m_layoutAgain = false;
};

} // namespace halvern
