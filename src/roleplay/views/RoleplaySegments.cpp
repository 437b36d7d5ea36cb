#include "RoleplaySegments.h"

#include <QRegularExpression>

#include <algorithm>

#include <memory>

namespace halvern::RoleplaySegments {

namespace {

// An innermost pair of parentheses of either width, or a single-starred span not glued to
// letters, digits or further asterisks. Unicode properties make \s the full white-space class.
const QString patternText = QStringLiteral(
    u"[（(][^（）()\\n]{1,300}[）)]|(?<![A-Za-z0-9*])\\*(?![\\s*])[^*\\n]{1,300}?(?<![\\s*])\\*(?![A-Za-z0-9*])");

bool isDelimiter(QChar c)
{
    return c == u'（' || c == u'）' || c == u'(' || c == u')' || c == u'*';
}

// Spaces, tabs and the other space separators; line breaks stay.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedActionText(const QString &match)
{
    qsizetype start = 0;
    qsizetype end = match.size();
    while (start < end && isDelimiter(match[start]))
        ++start;
    while (end > start && isDelimiter(match[end - 1]))
        --end;
    while (start < end && isBlank(match[start]))
        ++start;
    while (end > start && isBlank(match[end - 1]))
        --end;
    return match.mid(start, end - start);
}

void appendDialogue(QList<RoleplaySegment> &list, QStringView piece)
{
    const QString text = piece.trimmed().toString();
    if (!text.isEmpty())
        list.append({false, text});
}

} // namespace

const QRegularExpression *actionPattern()
{
    // A function-local static is initialised once even under concurrent first calls.
    static const std::unique_ptr<QRegularExpression> pattern = [] {
        auto compiled = std::make_unique<QRegularExpression>(patternText, QRegularExpression::UseUnicodePropertiesOption);
        return compiled->isValid() ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

QList<RoleplaySegment> segments(const QString &text, bool detectActions)
{
    return segments(text, detectActions, detectActions ? actionPattern() : nullptr);
}

QList<RoleplaySegment> segments(const QString &text, bool detectActions, const QRegularExpression *pattern)
{
    if (!detectActions || !pattern || !pattern->isValid())
        return {{false, text}};
    Scan scan;
    continueScan(scan, text, *pattern);
    if (scan.list.isEmpty())
        return {{false, text}};
    return scan.list;
}

void continueScan(Scan &scan, const QString &text, const QRegularExpression &pattern)
{
    scan.list.resize(scan.settledCount);
    // An action spans at most 302 characters and no line break, and the starred form looks at
    // one character after it. So a match that starts before `decided` was found with every
    // character it depends on already known, as were the failed attempts before it: appended
    // text cannot change it.
    const qsizetype tail = std::max<qsizetype>(0, text.size() - 303);
    const qsizetype lastBreak = QStringView(text).mid(tail).lastIndexOf(u'\n');
    const qsizetype decided = lastBreak >= 0 ? tail + lastBreak + 1 : tail;
    qsizetype cursor = scan.settledEnd;
    for (auto it = pattern.globalMatch(text, scan.settledEnd); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (cursor < match.capturedStart())
            appendDialogue(scan.list, QStringView(text).mid(cursor, match.capturedStart() - cursor));
        const QString action = trimmedActionText(match.captured());
        if (!action.isEmpty())
            scan.list.append({true, action});
        cursor = match.capturedEnd();
        if (match.capturedStart() < decided) {
            scan.settledCount = scan.list.size();
            scan.settledEnd = cursor;
        }
    }
    if (cursor < text.size())
        appendDialogue(scan.list, QStringView(text).mid(cursor));
}

QString shownAction(const QString &text)
{
    return u'（' + text + u'）';
}

} // namespace halvern::RoleplaySegments
