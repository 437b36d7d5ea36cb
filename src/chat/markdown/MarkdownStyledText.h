#pragma once

#include "chat/ChatTypography.h"
#include "chat/markdown/SelectableRichText.h"

namespace halvern {

// Inline Markdown in the chat typography: the family, body size, text colour and appearance a
// block's or a cell's rich text is built from. The text is built once when the item is made, with
// everything its bindings gave, and again after each change. Its links open through the chat's
// link filter.
class MarkdownStyledText : public SelectableRichText {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY styleChanged)
    Q_PROPERTY(qreal bodySize READ bodySize WRITE setBodySize NOTIFY styleChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY styleChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY styleChanged)
public:
    explicit MarkdownStyledText(QQuickItem *parent = nullptr);

    QString family() const { return m_family; }
    void setFamily(const QString &family);
    qreal bodySize() const { return m_bodySize; }
    void setBodySize(qreal size);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

signals:
    void styleChanged();

protected:
    // Builds the rich text again from the item's fields; called once made, then on changes.
    virtual void rebuild() {}
    // Sets `field`; when it changed, builds again and emits `changed`.
    template <typename T, typename Owner> void assign(T &field, const T &value, void (Owner::*changed)())
    {
        if (field == value)
            return;
        field = value;
        if (m_complete)
            rebuild();
        emit(static_cast<Owner *>(this)->*changed)();
    }
    // Shows the inline Markdown `text` drawn in `primary` and `font`; false when nothing changed.
    bool showInline(const QString &text, bool heading, const QColor &primary, const QFont &font);
    ChatTypography typography() const { return {m_family, m_bodySize}; }
    QFont bodyFont(QFont::Weight weight = QFont::Normal) const;

    void componentComplete() override;

private:
    QString m_family;
    qreal m_bodySize = 14;
    QColor m_textColor = Qt::black;
    bool m_dark = false;
    bool m_complete = false;
};

} // namespace halvern
