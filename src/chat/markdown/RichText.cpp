#include "chat/markdown/RichText.h"

#include <QFontDatabase>

namespace halvern::RichText {

namespace {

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
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; -qt-line-height-type:line-distance\">")
        .arg(lineSpacing);
}

QString fontFamilyCss(const QString &family)
{
    QString quoted = family;
    quoted.remove(QLatin1Char('\''));
    quoted.remove(QLatin1Char('"'));
    quoted.remove(QLatin1Char(';'));
    return QStringLiteral("'%1'").arg(quoted);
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
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'g', 3);
}

QString monospaceFamily()
{
    static const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return family;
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
    codeBackground.setAlphaF(0.07f);
    const QString codeStyle = QStringLiteral("font-family:%1; font-size:%2px; font-weight:400; background-color:%3;")
                                  .arg(fontFamilyCss(monospaceFamily()))
                                  .arg(qRound(MarkdownText::codeSize(typography.bodySize)))
                                  .arg(cssColor(codeBackground));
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
        QString style;
        if (run.code)
            style += codeStyle;
        else if (run.weight == 600)
            style += strongStyle;
        else if (run.weight > 0)
            style += QStringLiteral("font-weight:%1;").arg(run.weight);
        if (run.italic)
            style += QLatin1String(" font-style:italic;");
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

QString codeHtml(const SyntaxHighlighter::Tokens *tokens, const QString &code, bool dark, double lineSpacing)
{
    QString out = paragraphOpen(lineSpacing);
    out.replace(QLatin1String("pre-wrap"), QLatin1String("pre"));
    out.reserve(out.size() + code.size() * 2);
    if (!tokens) {
        appendEscaped(out, code);
    } else {
        for (const SyntaxHighlighter::Token &token : *tokens) {
            const QColor color = SyntaxHighlighter::color(token.kind, dark);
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
