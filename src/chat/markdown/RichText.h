#pragma once

#include "chat/markdown/MarkdownText.h"
#include "chat/markdown/SyntaxHighlighter.h"

#include <QColor>

class QTextDocument;

namespace halvern {

// Turns styled runs and code tokens into the rich-text subset Qt's text items draw. Every text
// is escaped, so only the tags written here reach the renderer: no images, no outside resources.
namespace RichText {

struct Colors {
    QColor primary; // the text colour the faint backgrounds derive from
    QColor link;
};

QString escaped(QStringView text);
QString cssColor(const QColor &color);

// One block's inline text. A refused text (`runs` empty optional) shows `text` as typed.
QString inlineHtml(const MarkdownText::InlineBox &runs, const QString &text, const ChatTypography &typography,
                   const Colors &colors, double lineSpacing);

// The document `inlineHtml` describes, written straight into `document` (emptied first): the
// same blocks and formats without parsing the html and its styles, about an eighth of what a
// paragraph costs to make. False, and nothing written, for a refused or empty text, which only
// the html shows.
bool writeInline(QTextDocument &document, const MarkdownText::InlineBox &runs, const ChatTypography &typography,
                 const Colors &colors, double lineSpacing);

// Code: coloured tokens for the appearance, or plain text when there are none.
QString codeHtml(const SyntaxHighlighter::Tokens *tokens, const QString &code, bool dark, double lineSpacing);

QString monospaceFamily();

} // namespace RichText

} // namespace halvern
