/*
 * Splits Markdown text into a flat list of blocks, line by line. parse cuts the text at newlines
 * and hands each line to a MarkdownBlockParser, whose feed either completes blocks or keeps the
 * line in a pending paragraph, table or code block; finish must follow the last line to release
 * what is still pending. The line tests run in a fixed order in feed, since one line can satisfy
 * several of them. A pending paragraph and a pending table never exist together: a table line
 * flushes the paragraph, and other lines outside code flush the table.
 */
#include "chat/markdown/MarkdownBlock.h"

#include "chat/markdown/TextUnits.h"

namespace halvern {

using namespace textunits;

namespace {

bool isFence(QStringView trimmedLine) { return hasCharPrefix(trimmedLine, QLatin1StringView("```")); }

// Spaces between the marks are skipped, so "- - -" counts 3 and is a rule, while "--" is too short
// and "-*-" mixes marks.
bool isRule(QStringView line)
{
    QChar first;
    qsizetype count = 0;
    for (QChar c : line) {
        if (c == QLatin1Char(' '))
            continue;
        if (count == 0) {
            if (c != QLatin1Char('-') && c != QLatin1Char('*') && c != QLatin1Char('_'))
                return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

} // namespace

MarkdownBlock MarkdownBlock::paragraph(QString text)
{
    MarkdownBlock b;
    b.kind = Kind::Paragraph;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::heading(int level, QString text)
{
    MarkdownBlock b;
    b.kind = Kind::Heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::bullet(QString text, int indent)
{
    MarkdownBlock b;
    b.kind = Kind::Bullet;
    b.text = std::move(text);
    b.indent = indent;
    return b;
}

MarkdownBlock MarkdownBlock::ordered(QString number, QString text, int indent)
{
    MarkdownBlock b;
    b.kind = Kind::Ordered;
    b.number = std::move(number);
    b.text = std::move(text);
    b.indent = indent;
    return b;
}

MarkdownBlock MarkdownBlock::quote(QString text)
{
    MarkdownBlock b;
    b.kind = Kind::Quote;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::codeBlock(QString language, QString code)
{
    MarkdownBlock b;
    b.kind = Kind::Code;
    b.language = std::move(language);
    b.code = std::move(code);
    return b;
}

MarkdownBlock MarkdownBlock::tableBlock(MarkdownTable table)
{
    MarkdownBlock b;
    b.kind = Kind::Table;
    b.table = std::move(table);
    return b;
}

MarkdownBlock MarkdownBlock::rule()
{
    MarkdownBlock b;
    b.kind = Kind::Rule;
    return b;
}

QString MarkdownBlock::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Paragraph: return QStringLiteral("paragraph");
    case Kind::Heading: return QStringLiteral("heading");
    case Kind::Bullet: return QStringLiteral("bullet");
    case Kind::Ordered: return QStringLiteral("ordered");
    case Kind::Quote: return QStringLiteral("quote");
    case Kind::Code: return QStringLiteral("code");
    case Kind::Table: return QStringLiteral("table");
    case Kind::Rule: return QStringLiteral("rule");
    }
    return {};
}

std::optional<std::pair<int, QString>> MarkdownBlock::headingLine(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == QLatin1Char('#'))
        ++hashes;
    // The space after the hashes is required: "## Title" gives level 2 and "Title", while "#Title"
    // and seven hashes do not match. Neither does a bare "#", so an empty heading stays paragraph
    // text.
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || !charIs(line, hashes, u' '))
        return std::nullopt;
    return std::pair{int(hashes), trimmed(line.mid(hashes)).toString()};
}

std::optional<QString> MarkdownBlock::bulletLine(QStringView line)
{
    if (line.size() < 2)
        return std::nullopt;
    if (!charIs(line, 0, u'-') && !charIs(line, 0, u'*') && !charIs(line, 0, u'+'))
        return std::nullopt;
    if (!charIs(line, 1, u' '))
        return std::nullopt;
    return trimmed(line.mid(1)).toString();
}

std::optional<std::pair<QString, QString>> MarkdownBlock::orderedLine(QStringView line)
{
    if (line.isEmpty() || !isNumber(codePointAt(line, 0)))
        return std::nullopt;
    // The run of numeric characters; a fourth one already disqualifies the line. ASCII digits
    // that are whole characters are counted directly; anything else asks for graphemes.
    qsizetype runEnd = 0;
    // For "12. Milk" the run ends at 2 with two digits counted. "1234." stops with run at 4, which
    // the range check below rejects without reading further digits.
    int run = 0;
    bool simple = true;
    while (runEnd < line.size() && run < 4) {
        const char16_t u = line[runEnd].unicode();
        // An ASCII digit followed by a combining mark is one character with it, so it cannot be
        // judged from its code unit alone.
        if (u >= 0x80 || (isAsciiDigit(u) && !isBoundaryAfterAscii(line, runEnd + 1))) {
            simple = false;
            break;
        }
        if (!isAsciiDigit(u))
            break;
        ++runEnd;
        ++run;
    }
    if (!simple) {
        // The count starts over from the first character, because the quick loop may have stopped
        // partway. Five starts bound four characters, enough to notice a fourth numeric one.
        const std::vector<qsizetype> starts = graphemeStarts(line, 5);
        run = 0;
        runEnd = 0;
        for (size_t k = 0; k + 1 < starts.size() && run < 4; ++k) {
            if (!isNumber(codePointAt(line, starts[k])))
                break;
            ++run;
            runEnd = starts[k + 1];
        }
    }
    if (run < 1 || run > 3)
        return std::nullopt;
    // Both the dot and a space after it are needed, so "3.14" is not an item.
    if (!charIs(line, runEnd, u'.') || runEnd + 1 >= line.size() || !charIs(line, runEnd + 1, u' '))
        return std::nullopt;
    return std::pair{line.left(runEnd).toString(), trimmed(line.mid(runEnd + 1)).toString()};
}

int MarkdownBlock::indentWidth(QStringView rawLine)
{
    int width = 0;
    for (qsizetype i = 0; i < rawLine.size(); ++i) {
        if (charIs(rawLine, i, u' '))
            width += 1;
        else if (charIs(rawLine, i, u'\t'))
            width += 4;
        else
            break;
    }
    return width;
}

namespace {
// One counter per thread, so parsing on a worker does not show in the count read on another
// thread.
thread_local qsizetype charactersParsed = 0;
} // namespace

qsizetype MarkdownBlock::parsedOnThisThread() { return charactersParsed; }

QList<MarkdownBlock> MarkdownBlock::parse(QStringView text)
{
    charactersParsed += text.size();
    QList<MarkdownBlock> out;
    MarkdownBlockParser parser;
    qsizetype start = 0;
    // The piece after the last newline is fed even when empty. This matters inside an open fence:
    // "```\na\n" gives the code "a\n", since the final empty line is a code line too.
    while (true) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            parser.feed(text.mid(start), out);
            break;
        }
        parser.feed(text.mid(start, nl - start), out);
        start = nl + 1;
    }
    parser.finish(out);
    return out;
}

void MarkdownBlockParser::flushParagraph(QList<MarkdownBlock> &out)
{
    if (m_paragraph.isEmpty())
        return;
    out.append(MarkdownBlock::paragraph(m_paragraph.join(QLatin1Char('\n'))));
    m_paragraph.clear();
}

void MarkdownBlockParser::flushTable(QList<MarkdownBlock> &out)
{
    if (m_table.isEmpty())
        return;
    out.append(MarkdownBlock::tableBlock(m_table.table()));
    m_table.clear();
}

// Takes the line through the cases from the most binding to the least: open code, fence, table,
// blank, rule, heading, quote, list item, and what remains is paragraph text. A case that appends
// a block flushes the pending paragraph first, so blocks come out in the order of the text.
void MarkdownBlockParser::feed(QStringView line, QList<MarkdownBlock> &out, GrowingTableLine *growing)
{
    QStringView raw = line;
    // Text with "\r\n" line ends is split at "\n" alone, which leaves the "\r" here.
    if (raw.endsWith(QLatin1Char('\r')))
        raw.chop(1);
    const QStringView trim = trimmed(raw);

    // Tested before anything else, so tables, headings and blank lines inside a fence stay code.
    if (m_inCode) {
        if (isFence(trim)) {
            out.append(MarkdownBlock::codeBlock(m_language, m_code));
            m_code.clear();
            m_codeLines = 0;
            m_inCode = false;
        } else {
            // Counting lines, not testing m_code for emptiness, keeps a leading blank line: the
            // lines "" and "a" give "\na".
            if (m_codeLines++ > 0)
                m_code.append(QLatin1Char('\n'));
            // The untrimmed line is kept, since indentation belongs to the code.
            m_code.append(raw);
        }
        return;
    }
    if (isFence(trim)) {
        flushParagraph(out);
        flushTable(out);
        m_language = trimmed(trim.mid(3)).toString();
        m_inCode = true;
        return;
    }
    if (charIs(trim, 0, u'|')) {
        flushParagraph(out);
        // The growing split already holds the cells of the line's earlier part, so extend replaces
        // splitting the whole line again.
        if (growing) {
            GrowingTableLine::Cells split = growing->extend(raw);
            m_table.add(std::move(split.cells), split.isAlignmentRow);
        } else {
            m_table.add(raw);
        }
        return;
    }
    // Any line that reaches this point ends the table, a blank one included.
    flushTable(out);
    if (trim.isEmpty()) {
        flushParagraph(out);
        return;
    }
    // Must come before the bullet test, which would take "* * *" as an item with the text "* *".
    if (isRule(trim)) {
        flushParagraph(out);
        out.append(MarkdownBlock::rule());
        return;
    }
    if (trim[0] == QLatin1Char('#')) {
        if (auto heading = MarkdownBlock::headingLine(trim)) {
            flushParagraph(out);
            out.append(MarkdownBlock::heading(heading->first, heading->second));
            return;
        }
    }
    if (charIs(trim, 0, u'>')) {
        flushParagraph(out);
        out.append(MarkdownBlock::quote(trimmed(trim.mid(1)).toString()));
        return;
    }
    // Two columns make a level, up to 3: four spaces or one tab give 2, ten spaces give 3. The raw
    // line is measured because trim has lost its indentation.
    const int level = std::min(MarkdownBlock::indentWidth(raw) / 2, 3);
    if (auto item = MarkdownBlock::bulletLine(trim)) {
        flushParagraph(out);
        out.append(MarkdownBlock::bullet(*item, level));
        return;
    }
    if (auto item = MarkdownBlock::orderedLine(trim)) {
        flushParagraph(out);
        out.append(MarkdownBlock::ordered(item->first, item->second, level));
        return;
    }
    // Lines gather here until another block or a blank line flushes them as one paragraph, joined
    // with "\n". A plain line after a list item therefore starts a paragraph and does not extend
    // the item.
    m_paragraph.append(trim.toString());
}

void MarkdownBlockParser::finish(QList<MarkdownBlock> &out)
{
    flushParagraph(out);
    flushTable(out);
    // A fence still open at the end gives a code block with what has arrived so far, even with no
    // code lines.
    if (m_inCode) {
        out.append(MarkdownBlock::codeBlock(m_language, m_code));
        m_code.clear();
        m_codeLines = 0;
        m_inCode = false;
    }
}

} // namespace halvern
