/*
 * Holds the style that blocks of inline Markdown share and turns their text into rich text
 * content. A subclass's rebuild chooses colour and font and calls showInline, which parses the
 * text into runs and passes them on to setContent.
 */
#include "chat/markdown/MarkdownStyledText.h"

#include "chat/markdown/MarkdownText.h"
#include "chat/markdown/RichText.h"

namespace halvern {

MarkdownStyledText::MarkdownStyledText(QQuickItem *parent) : SelectableRichText(parent)
{
    connect(this, &SelectableRichText::linkActivated, this, [](const QString &link) { MarkdownText::openLink(QUrl(link)); });
}

void MarkdownStyledText::setFamily(const QString &family) { assign(m_family, family, &MarkdownStyledText::styleChanged); }
void MarkdownStyledText::setBodySize(qreal size) { assign(m_bodySize, size, &MarkdownStyledText::styleChanged); }
void MarkdownStyledText::setTextColor(const QColor &color) { assign(m_textColor, color, &MarkdownStyledText::styleChanged); }
void MarkdownStyledText::setDark(bool dark) { assign(m_dark, dark, &MarkdownStyledText::styleChanged); }

QFont MarkdownStyledText::bodyFont(QFont::Weight weight) const
{
    return typography().font(m_bodySize, weight);
}

bool MarkdownStyledText::showInline(const QString &text, bool heading, const QColor &primary, const QFont &font)
{
    const ChatTypography typography = this->typography();
    const double spacing = MarkdownText::lineSpacing(m_bodySize);
    const auto runs = MarkdownText::inlineText(text, typography, heading);
    const RichText::Colors colors{primary, MarkdownText::linkColor(m_dark)};
    // The HTML and the document writer below describe the same content, so both take the same
    // runs, colours and spacing; a change to one belongs in the other.
    const QString html = RichText::inlineHtml(*runs, text, typography, colors, spacing);
    setColor(primary);
    // The result tells rebuild whether the content changed; on false it lays out again itself.
    return setContent(html, font, spacing, [runs, typography, colors, spacing](QTextDocument &document) {
        return RichText::writeInline(document, *runs, typography, colors, spacing);
    });
}

void MarkdownStyledText::componentComplete()
{
    // Built once with everything its bindings gave; the text parses it and lays it out.
    m_complete = true;
    // Runs the subclass's build ahead of the base's completion, which then finds the content
    // already set.
    rebuild();
    SelectableRichText::componentComplete();
}

} // namespace halvern
