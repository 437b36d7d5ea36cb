/*
 * Turns a block's styled runs or code tokens into content for Qt's rich text. Inline text has two
 * routes that must agree: inlineHtml builds a string for Qt to parse, and writeInline inserts the
 * same runs with ready-made formats. A style changed in one needs the same change in the other,
 * down to rounding and alpha. When writeInline returns false the document is left untouched, so
 * the caller can still load the html.
 */
#include "chat/markdown/RichText.h"
#include "ui/MonospaceFont.h"

#include <algorithm>

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace halvern::RichText {

namespace {

// Escapes both kinds of quote, so the result fits inside a quoted attribute, such as the href in
// inlineHtml, as well as between tags.
void appendEscaped(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        case u'\r':
            // The "\n" of a "\r\n" pair writes the break, so the "\r" writes nothing: "a\r\nb"
            // gets one break, "a\r\rb" two.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                break;
            out += QLatin1String("<br/>");
            break;
        case u'\n':
        case 0x2028:
        case 0x2029: out += QLatin1String("<br/>"); break;
        default: out += c; break;
        }
    }
}

QString paragraphOpen(double lineSpacing)
{
    // The line distance is extra space added to each line, not a fixed line height; writeInline
    // sets the same with LineDistanceHeight. codeHtml searches this string for "pre-wrap", so that
    // word has to stay.
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; -qt-line-height-type:line-distance\">")
        .arg(lineSpacing);
}

QString fontFamilyCss(const QString &family)
{
    // A quote would end the quoted name or the style attribute around it, and a semicolon could
    // split the declaration, so they are dropped from the name.
    QString quoted = family;
    quoted.remove(QLatin1Char('\''));
    quoted.remove(QLatin1Char('"'));
    quoted.remove(QLatin1Char(';'));
    return QStringLiteral("'%1'").arg(quoted);
}

// A translucent colour's alpha as css writes it: three digits.
QString cssAlpha(const QColor &color)
{
    return QString::number(color.alphaF(), 'g', 3);
}

// The colour the html's css gives back: the alpha written by cssAlpha, read back truncated to a
// byte.
QColor throughCss(const QColor &color)
{
    if (color.alpha() == 255)
        return QColor(color.rgb());
    QColor out(color.red(), color.green(), color.blue());
    // Truncated, not rounded, to match the html: an alpha of 0.07 is written as "0.07", and 0.07 *
    // 255 = 17.85 gives 17, where rounding would give 18.
    out.setAlpha(int(cssAlpha(color).toDouble() * 255));
    return out;
}

// Line breaks inside the block, as the html's <br/> gives them.
QString withLineSeparators(const QString &text)
{
    // insertText starts a new block at a newline, and that would split the paragraph writeInline
    // is filling. A line separator breaks the line inside the block. The cases mirror those of
    // appendEscaped, so both routes break at the same places.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                break;
            out += QChar::LineSeparator;
            break;
        case u'\n':
        case 0x2028:
        case 0x2029: out += QChar::LineSeparator; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

QString cssColor(const QColor &color)
{
    // An opaque colour takes the short "#rrggbb" form; black at 7% becomes "rgba(0,0,0,0.07)".
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(cssAlpha(color));
}

QString monospaceFamily()
{
    // The qualification is needed: without it the name would resolve to this very function, which
    // would call itself without end.
    return halvern::monospaceFamily();
}

QString inlineHtml(const MarkdownText::InlineBox &runs, const QString &text, const ChatTypography &typography,
                   const Colors &colors, double lineSpacing)
{
    QString out = paragraphOpen(lineSpacing);
    out.reserve(out.size() + text.size() * 2);
    if (!runs) {
        appendEscaped(out, text);
        out += QLatin1String("</p>");
        return out;
    }
    QColor codeBackground = colors.primary;
    // The same 0.07 stands in writeInline; change both together.
    codeBackground.setAlphaF(0.07f);
    const QString codeStyle = QStringLiteral("font-family:%1; font-size:%2px; font-weight:400; background-color:%3;")
                                  .arg(fontFamilyCss(monospaceFamily()))
                                  .arg(qRound(MarkdownText::codeSize(typography.bodySize)))
                                  .arg(cssColor(codeBackground));
    // With no family set the declaration is left out, and bold text keeps the family of the font
    // around it.
    const QString strongStyle = QStringLiteral("font-weight:600; font-size:%1px;%2")
                                    .arg(qRound(typography.bodySize))
                                    .arg(typography.family.isEmpty() ? QString()
                                                                     : QStringLiteral(" font-family:%1;").arg(fontFamilyCss(typography.family)));
    for (const StyledRun &run : *runs) {
        if (!run.link.isEmpty()) {
            out += QLatin1String("<a href=\"");
            appendEscaped(out, run.link);
            out += QLatin1String("\" style=\"color:");
            out += cssColor(colors.link);
            out += QLatin1String("\">");
        }
        // Code wins over weight: a code run with weight 600 still gets the code style and its
        // weight of 400. A weight of 0 or less adds nothing, leaving the surrounding weight.
        QString style;
        if (run.code)
            style += codeStyle;
        else if (run.weight == 600)
            style += strongStyle;
        else if (run.weight > 0)
            style += QStringLiteral("font-weight:%1;").arg(run.weight);
        if (run.italic)
            style += QLatin1String(" font-style:italic;");
        // The span's text-decoration is a complete value, so a struck link has to name the
        // underline too; line-through alone would not ask for it.
        if (run.strikethrough)
            style += run.link.isEmpty() ? QLatin1String(" text-decoration:line-through;")
                                        : QLatin1String(" text-decoration:underline line-through;");
        if (!style.isEmpty()) {
            out += QLatin1String("<span style=\"");
            out += style.trimmed();
            out += QLatin1String("\">");
        }
        appendEscaped(out, run.text);
        if (!style.isEmpty())
            out += QLatin1String("</span>");
        if (!run.link.isEmpty())
            out += QLatin1String("</a>");
    }
    out += QLatin1String("</p>");
    return out;
}

bool writeInline(QTextDocument &document, const MarkdownText::InlineBox &runs, const ChatTypography &typography,
                 const Colors &colors, double lineSpacing)
{
    // The html's empty paragraph keeps none of its formats; empty text is left to it.
    if (!runs || std::all_of(runs->begin(), runs->end(), [](const StyledRun &run) { return run.text.isEmpty(); }))
        return false;
    // Clearing rebuilds the document's frame; a new item's document has nothing to clear.
    if (!document.isEmpty())
        document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    // A fresh block format already has zero margins, so the line distance is all that must be set
    // to match paragraphOpen.
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(QTextCharFormat());

    QColor codeBackground = colors.primary;
    codeBackground.setAlphaF(0.07f);
    QTextCharFormat code;
    // Passed through throughCss so that the tint has the same alpha byte as the one parsed from
    // the html.
    code.setBackground(throughCss(codeBackground));
    code.setFontFamilies({monospaceFamily()});
    code.setFontWeight(400);
    code.setProperty(QTextFormat::FontPixelSize, qRound(MarkdownText::codeSize(typography.bodySize)));
    QTextCharFormat strong;
    strong.setFontWeight(600);
    strong.setProperty(QTextFormat::FontPixelSize, qRound(typography.bodySize));
    if (!typography.family.isEmpty())
        strong.setFontFamilies({typography.family});
    const QColor link = throughCss(colors.link);

    for (const StyledRun &run : *runs) {
        // Starts empty for each run, so nothing carries over from the run before. The order of the
        // cases is that of inlineHtml: code, then 600, then other weights.
        QTextCharFormat format;
        if (run.code)
            format = code;
        else if (run.weight == 600)
            format = strong;
        else if (run.weight > 0)
            format.setFontWeight(run.weight);
        if (run.italic)
            format.setFontItalic(true);
        if (run.strikethrough)
            format.setFontStrikeOut(true);
        if (!run.link.isEmpty()) {
            format.setForeground(link);
            format.setProperty(QTextFormat::FontUnderline, true);
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            // The anchor properties make the link work: SelectableRichText looks for them to
            // decide whether to take hover events, and anchorAt returns the href. Colour and
            // underline alone would only make it look like a link.
            format.setAnchor(true);
            format.setAnchorHref(run.link);
        }
        cursor.insertText(withLineSeparators(run.text), format);
    }
    return true;
}

QString codeHtml(const SyntaxHighlighter::Tokens *tokens, const QString &code, bool dark, double lineSpacing)
{
    QString out = paragraphOpen(lineSpacing);
    // Code lines break only where the source does, so long ones are not wrapped.
    out.replace(QLatin1String("pre-wrap"), QLatin1String("pre"));
    out.reserve(out.size() + code.size() * 2);
    if (!tokens) {
        appendEscaped(out, code);
    } else {
        // Once there are tokens, only their text is written and `code` merely sizes the buffer, so
        // together the tokens must hold the whole code.
        for (const SyntaxHighlighter::Token &token : *tokens) {
            const QColor color = SyntaxHighlighter::color(token.kind, dark);
            // A kind without a colour gets no span and is drawn in the item's own text colour.
            if (color.isValid()) {
                out += QLatin1String("<span style=\"color:");
                out += color.name(QColor::HexRgb);
                out += QLatin1String("\">");
                appendEscaped(out, token.text);
                out += QLatin1String("</span>");
            } else {
                appendEscaped(out, token.text);
            }
        }
    }
    out += QLatin1String("</p>");
    return out;
}

} // namespace halvern::RichText
