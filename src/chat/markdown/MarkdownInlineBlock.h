#pragma once

#include "chat/markdown/MarkdownStyledText.h"

namespace halvern {

// One block of inline Markdown as a single item: a paragraph, a heading, a bullet or numbered
// list item with its marker, or a quoted line with its bar. It builds its own rich text, font and
// spacing from the block and the chat typography, so a block made while a reply streams is one
// object with a few plain bindings.
class MarkdownInlineBlock : public MarkdownStyledText {
    Q_OBJECT
    QML_ELEMENT
    // "paragraph", "heading", "bullet", "ordered" or "quote".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY blockChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY blockChanged)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY blockChanged)
    // "•"/"◦" for bullets, the number and its full stop for ordered items.
    Q_PROPERTY(QString marker READ marker WRITE setMarker NOTIFY blockChanged)
    // A list item's indent: nesting shows only as leading padding.
    Q_PROPERTY(qreal leadingPadding READ leadingPadding WRITE setLeadingPadding NOTIFY blockChanged)
public:
    explicit MarkdownInlineBlock(QQuickItem *parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString text() const { return m_text; }
    void setText(const QString &text);
    int level() const { return m_level; }
    void setLevel(int level);
    QString marker() const { return m_marker; }
    void setMarker(const QString &marker);
    qreal leadingPadding() const { return m_leadingPadding; }
    void setLeadingPadding(qreal padding);
    // All the block's fields at once, its text built once (a pooled item taking another block).
    void setBlock(const QString &kind, const QString &text, int level, const QString &marker, qreal leadingPadding);

signals:
    void blockChanged();

protected:
    QPointF textOrigin() const override;
    void paintDecorations(QPainter *painter) override;
    QSizeF implicitSizeFor(qreal textWidth, qreal visibleHeight) const override;

private:
    bool isListItem() const;
    QColor secondaryColor() const;
    // The marker's column: its width, and where its text starts in it.
    qreal markerWidth() const;
    void rebuild() override;

    QString m_kind = QStringLiteral("paragraph");
    QString m_text;
    int m_level = 1;
    QString m_marker;
    qreal m_leadingPadding = 0;
    // The marker's advance in the body font, measured at each build: a text's every layout and
    // paint asks for it, and measuring shapes the marker again.
    qreal m_markerAdvance = 0;
};

} // namespace halvern
