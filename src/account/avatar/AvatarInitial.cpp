/*
 * Picks the avatar letter by trimming blanks, cutting at the first grapheme boundary and
 * upper-casing that piece.
 */
#include "account/avatar/AvatarInitial.h"

#include <QTextBoundaryFinder>

namespace halvern::AvatarInitial {

namespace {

// Space separators and tabs; line breaks stay, as the name was stored with them.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<QString> of(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    // The two indices close in on the text: for "  Ann " they end at 2 and 5. A blank name makes
    // them meet.
    qsizetype begin = 0;
    qsizetype end = name->size();
    while (begin < end && isBlank(name->at(begin)))
        ++begin;
    while (end > begin && isBlank(name->at(end - 1)))
        --end;
    if (begin == end)
        return std::nullopt;
    const QString trimmed = name->mid(begin, end - begin);
    // Cutting after one QChar would split a surrogate pair or part a letter from its combining
    // accent.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype next = graphemes.toNextBoundary();
    const QString first = trimmed.left(next > 0 ? next : trimmed.size());
    return first.toUpper();
}

} // namespace halvern::AvatarInitial
