#include "RoleplaySegments.h"

#include <QRegularExpression>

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
    QList<RoleplaySegment> list;
    qsizetype cursor = 0;
    for (auto it = pattern->globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (cursor < match.capturedStart())
            appendDialogue(list, QStringView(text).mid(cursor, match.capturedStart() - cursor));
        const QString action = trimmedActionText(match.captured());
        if (!action.isEmpty())
            list.append({true, action});
        cursor = match.capturedEnd();
    }
    if (cursor < text.size())
        appendDialogue(list, QStringView(text).mid(cursor));
    if (list.isEmpty())
        return {{false, text}};
    return list;
}

QString shownAction(const QString &text)
{
    return u'（' + text + u'）';
}

} // namespace halvern::RoleplaySegments
