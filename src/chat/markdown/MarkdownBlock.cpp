#include "chat/markdown/MarkdownBlock.h"

#include "chat/markdown/TextUnits.h"

namespace halvern {

using namespace textunits;

namespace {

bool isFence(QStringView trimmedLine) { return hasCharPrefix(trimmedLine, QLatin1StringView("```")); }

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

QString withoutSpaces(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c != QLatin1Char(' '))
            out.append(c);
    }
    return out;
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
    int run = 0;
    bool simple = true;
    while (runEnd < line.size() && run < 4) {
        const char16_t u = line[runEnd].unicode();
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

QList<MarkdownBlock> MarkdownBlock::parse(QStringView text)
{
    QList<MarkdownBlock> out;
    MarkdownBlockParser parser;
    qsizetype start = 0;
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
    out.append(MarkdownBlock::tableBlock(MarkdownTable::parse(m_table)));
    m_table.clear();
}

void MarkdownBlockParser::feed(QStringView line, QList<MarkdownBlock> &out)
{
    QStringView raw = line;
    if (raw.endsWith(QLatin1Char('\r')))
        raw.chop(1);
    const QStringView trim = trimmed(raw);

    if (m_inCode) {
        if (isFence(trim)) {
            out.append(MarkdownBlock::codeBlock(m_language, m_code));
            m_code.clear();
            m_codeLines = 0;
            m_inCode = false;
        } else {
            if (m_codeLines++ > 0)
                m_code.append(QLatin1Char('\n'));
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
        m_table.append(raw.toString());
        return;
    }
    flushTable(out);
    if (trim.isEmpty()) {
        flushParagraph(out);
        return;
    }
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
    m_paragraph.append(trim.toString());
}

void MarkdownBlockParser::finish(QList<MarkdownBlock> &out)
{
    flushParagraph(out);
    flushTable(out);
    if (m_inCode) {
        out.append(MarkdownBlock::codeBlock(m_language, m_code));
        m_code.clear();
        m_codeLines = 0;
        m_inCode = false;
    }
}

// MARK: tables

QStringList MarkdownTable::cells(QStringView line)
{
    const QStringView s = trimmed(line);
    QStringList cells;
    QString current;
    bool inCode = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\') && isBoundaryAfterAscii(s, i + 1)) {
            current.append(c);
            if (i + 1 < s.size()) {
                const qsizetype len = codePointLength(s, i + 1);
                current.append(s.mid(i + 1, len));
                i += len;
            }
        } else if (c == QLatin1Char('`') && isBoundaryAfterAscii(s, i + 1)) {
            current.append(c);
            inCode = !inCode;
        } else if (c == QLatin1Char('|') && !inCode && isBoundaryAfterAscii(s, i + 1)) {
            cells.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    cells.append(current);
    if (trimmed(cells.first()).isEmpty())
        cells.removeFirst();
    if (cells.size() > 1 && trimmed(cells.last()).isEmpty())
        cells.removeLast();
    for (QString &cell : cells) {
        cell = trimmed(cell).toString();
        cell.replace(QLatin1String("\\|"), QLatin1String("|"));
    }
    return cells;
}

bool MarkdownTable::isAlignmentRow(const QStringList &cells)
{
    if (cells.isEmpty())
        return false;
    for (const QString &cell : cells) {
        const QString compact = withoutSpaces(cell);
        qsizetype begin = 0;
        qsizetype end = compact.size();
        while (begin < end && compact[begin] == QLatin1Char(':'))
            ++begin;
        while (end > begin && compact[end - 1] == QLatin1Char(':'))
            --end;
        if (begin == end)
            return false;
        for (qsizetype i = begin; i < end; ++i) {
            if (compact[i] != QLatin1Char('-'))
                return false;
        }
    }
    return true;
}

QStringList MarkdownTable::fit(QStringList cells, qsizetype count)
{
    if (cells.size() > count)
        cells.resize(count);
    while (cells.size() < count)
        cells.append(QString());
    return cells;
}

MarkdownTable MarkdownTable::parse(const QStringList &lines)
{
    QList<QStringList> rows;
    rows.reserve(lines.size());
    for (const QString &line : lines)
        rows.append(cells(line));

    MarkdownTable table;
    std::optional<QStringList> alignmentRow;
    if (rows.size() >= 2 && isAlignmentRow(rows[1])) {
        table.header = rows[0];
        alignmentRow = rows[1];
        rows.remove(0, 2);
    }
    for (const QStringList &row : std::as_const(rows)) {
        if (!isAlignmentRow(row))
            table.rows.append(row);
    }

    qsizetype columns = 0;
    if (table.header)
        columns = std::max(columns, table.header->size());
    if (alignmentRow)
        columns = std::max(columns, alignmentRow->size());
    for (const QStringList &row : std::as_const(table.rows))
        columns = std::max(columns, row.size());
    columns = std::max<qsizetype>(columns, 1);

    table.alignments.reserve(columns);
    for (qsizetype i = 0; i < columns; ++i) {
        Alignment alignment = Alignment::Leading;
        if (alignmentRow && i < alignmentRow->size()) {
            const QString spec = withoutSpaces(alignmentRow->at(i));
            const bool ends = spec.endsWith(QLatin1Char(':'));
            const bool begins = spec.startsWith(QLatin1Char(':'));
            if (ends && begins)
                alignment = Alignment::Center;
            else if (ends)
                alignment = Alignment::Trailing;
        }
        table.alignments.append(alignment);
    }
    if (table.header)
        table.header = fit(*table.header, columns);
    for (QStringList &row : table.rows)
        row = fit(row, columns);
    return table;
}

} // namespace halvern
