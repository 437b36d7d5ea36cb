#pragma once

#include "chat/markdown/SelectableRichText.h"

#include <QVariantMap>

namespace halvern {

// One cell of a drawn table as a single item: its background (shaded for the header, striped for
// every other body row, rounded where it meets the table's rounded outline), its separators and
// its inline Markdown, centred in the row's height. A table of twelve cells made while a reply
// streams is twelve items.
class MarkdownTableCellText : public SelectableRichText {
    Q_OBJECT
    QML_ELEMENT
    // The cell as the document model gives it: text, header, alignment, background,
    // bottomLine, trailingLine and the four corner flags.
    Q_PROPERTY(QVariantMap cell READ cell WRITE setCell NOTIFY cellChanged)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY cellChanged)
    Q_PROPERTY(qreal bodySize READ bodySize WRITE setBodySize NOTIFY cellChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY cellChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY cellChanged)
public:
    // Text wider than this wraps; the space around the text.
    static constexpr qreal kMaxTextWidth = 360;
    static constexpr qreal kHorizontalPadding = 10;
    static constexpr qreal kVerticalPadding = 6;
    static constexpr qreal kCornerRadius = 7;

    explicit MarkdownTableCellText(QQuickItem *parent = nullptr);

    QVariantMap cell() const { return m_cell; }
    void setCell(const QVariantMap &cell);
    QString family() const { return m_family; }
    void setFamily(const QString &family);
    qreal bodySize() const { return m_bodySize; }
    void setBodySize(qreal size);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

signals:
    void cellChanged();

protected:
    QPointF textOrigin() const override;
    qreal textWidthFor(qreal width) const override;
    void paintDecorations(QPainter *painter) override;
    QSizeF implicitSizeFor(qreal textWidth, qreal textHeight) const override;
    void componentComplete() override;

private:
    bool flag(const char *name) const;
    void rebuild();
    template <typename T> void assign(T &field, const T &value);

    QVariantMap m_cell;
    QString m_family;
    qreal m_bodySize = 14;
    QColor m_textColor = Qt::black;
    bool m_dark = false;
    bool m_complete = false;
};

} // namespace halvern
