/*
 * Turns typed multi-line text into argument lists and key-value maps, turns maps back into text,
 * and decides whether a server can be saved. Both parsers go through splitLines and
 * trimSpacesAndTabs, so they agree on what ends a line and which blanks count. A text that passes
 * through a map comes back normalised: sorted, with duplicates merged and unusable lines gone.
 */
#include "settings/mcp/MCPServerRules.h"

#include "agent/skills/Skill.h"

#include <QUrl>

#include <algorithm>

namespace halvern::mcprules {

namespace {

bool isLineBreak(QChar c)
{
    // Each of these fits in one UTF-16 unit, so no surrogate pairs need handling.
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHorizontalSpace(QChar c)
{
    // Tab is a control character in Unicode, not a space separator, so it is named on its own. A
    // no-break space does count as a separator.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString joinedSorted(const QHash<QString, QString> &map, const QString &separator)
{
    QStringList keys = map.keys();
    // QHash has no dependable order; sorting gives equal maps the same text.
    std::sort(keys.begin(), keys.end(), codePointLess);
    QStringList lines;
    for (const QString &key : keys)
        lines.append(key + separator + map.value(key));
    return lines.join(u'\n');
}

} // namespace

bool isValidServerURL(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // The loop goes one step past the end to flush a last line that has no break. In "a\r\nb", i=1
    // adds "a", i=2 finds nothing between the breaks, and i=4 adds "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1; // CR LF gives one empty piece, which is dropped like any other
    }
    return lines;
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QHash<QString, QString> parseKeyValueLines(const QString &text, QChar separator)
{
    QHash<QString, QString> map;
    for (const QString &line : splitLines(text)) {
        const qsizetype at = line.indexOf(separator);
        if (at < 0)
            continue;
        const QString key = trimSpacesAndTabs(line.left(at));
        if (key.isEmpty())
            continue;
        // An empty value is kept: "X=" gives X with an empty text, whereas "=1" was dropped above
        // for its empty key.
        map.insert(key, trimSpacesAndTabs(line.mid(at + 1)));
    }
    return map;
}

QString environmentLines(const QHash<QString, QString> &map)
{
    return joinedSorted(map, QStringLiteral("="));
}

QString headerLines(const QHash<QString, QString> &map)
{
    // The blank after the colon is trimmed off again by parseKeyValueLines, so it does not pile up
    // over repeated edits.
    return joinedSorted(map, QStringLiteral(": "));
}

QStringList argumentLines(const QString &text)
{
    QStringList arguments;
    for (const QString &line : splitLines(text)) {
        const QString argument = trimSpacesAndTabs(line);
        if (!argument.isEmpty())
            arguments.append(argument);
    }
    return arguments;
}

bool canSaveServer(const QString &name, bool isHttp, const QString &command, const QString &url)
{
    if (trimSpacesAndTabs(name).isEmpty())
        return false;
    // Only the chosen transport's field is checked; the other may hold anything.
    return isHttp ? isValidServerURL(url) : !trimSpacesAndTabs(command).isEmpty();
}

} // namespace halvern::mcprules
