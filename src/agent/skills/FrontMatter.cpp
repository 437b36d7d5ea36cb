/*
 * Splits a text into front-matter fields and a body, going forward through its lines.
 * parseFrontMatter() takes each unindented "key: value" line together with the blank or indented
 * lines under it, and lets blockScalarText() or unquoteScalar() turn them into the field's value.
 * Input it cannot use raises no error: stray lines are skipped, and a missing opening or closing
 * "---" gives back no fields.
 */
#include "agent/skills/FrontMatter.h"

namespace halvern {

namespace {

bool isBlankChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlankChar(s.at(start)))
        ++start;
    while (end > start && isBlankChar(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

// Empty, only blanks, or indented: belongs to the entry above.
bool isContinuation(const QString &line)
{
    return line.isEmpty() || isBlankChar(line.at(0));
}

bool isBlockIndicator(const QString &word)
{
    static const QStringList indicators = { "|", ">", "|-", ">-", "|+", ">+" };
    return indicators.contains(word);
}

} // namespace

QString unquoteScalar(const QString &value)
{
    // Two characters are needed, or a lone quote would count as both its opening and its closing
    // mark.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Works in two passes: the first finds the smallest indentation among the non-blank lines, the
// second cuts it from each of them. For "  a", "  b", "", "  c" a literal block keeps four lines,
// while a folded one gives "a b", one line break and "c".
QString blockScalarText(const QStringList &lines, bool literal)
{
    qsizetype indent = -1;
    for (const QString &line : lines) {
        if (trimBlanks(line).isEmpty())
            continue;
        qsizetype n = 0;
        while (n < line.size() && isBlankChar(line.at(n)))
            ++n;
        indent = indent < 0 ? n : std::min(indent, n);
    }
    if (indent < 0)
        indent = 0;
    QStringList dedented;
    dedented.reserve(lines.size());
    for (const QString &line : lines)
        dedented.append(trimBlanks(line).isEmpty() ? QString() : line.mid(indent));

    if (literal)
        return dedented.join(QLatin1Char('\n')).trimmed();

    QString text;
    int pendingBlank = 0;
    for (const QString &line : dedented) {
        if (line.isEmpty()) {
            ++pendingBlank;
            continue;
        }
        // Blank lines before the first text add nothing, and those after the last text are never
        // written out.
        if (!text.isEmpty())
            text += pendingBlank == 0 ? QStringLiteral(" ") : QString(pendingBlank, QLatin1Char('\n'));
        text += trimBlanks(line);
        pendingBlank = 0;
    }
    return text;
}

FrontMatter parseFrontMatter(const QString &input)
{
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));

    FrontMatter none;
    none.body = text;
    if (lines.isEmpty() || trimBlanks(lines.first()) != QLatin1String("---"))
        return none;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Blanks around the marker are ignored, so an indented "---" also closes the front matter,
        // even inside a block value.
        if (trimBlanks(lines.at(i)) == QLatin1String("---")) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return none;

    FrontMatter result;
    qsizetype i = 1;
    while (i < closing) {
        const QString line = lines.at(i);
        if (line.isEmpty() || isBlankChar(line.at(0)) || line.at(0) == QLatin1Char('#') || !line.contains(QLatin1Char(':'))) {
            ++i;
            continue;
        }
        // The first colon alone splits the line: "a: b: c" gives the key "a" and the value "b: c".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString key = trimBlanks(line.left(colon));
        const QString value = trimBlanks(line.mid(colon + 1));
        QStringList continuation;
        ++i;
        while (i < closing && isContinuation(lines.at(i))) {
            continuation.append(lines.at(i));
            ++i;
        }
        if (key.isEmpty())
            continue;
        const QString firstWord = value.section(QLatin1Char(' '), 0, 0);
        if (isBlockIndicator(firstWord)) {
            result.fields.insert(key, blockScalarText(continuation, firstWord.startsWith(QLatin1Char('|'))));
        } else if (!value.isEmpty()) {
            QStringList parts { value };
            for (const QString &c : continuation) {
                const QString t = trimBlanks(c);
                if (!t.isEmpty())
                    parts.append(t);
            }
            // Quotes come off after joining, so a quoted value may begin on the key's line and end
            // on a continuation line.
            result.fields.insert(key, unquoteScalar(parts.join(QLatin1Char(' '))));
        } else {
            // Indented lines under an empty value, such as a nested list, are dropped, but the key
            // stays with an empty text. When a key repeats, the last insert() wins.
            result.fields.insert(key, QString());
        }
    }
    result.body = lines.mid(closing + 1).join(QLatin1Char('\n')).trimmed();
    return result;
}

} // namespace halvern
