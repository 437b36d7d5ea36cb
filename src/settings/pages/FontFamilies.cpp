/*
 * Builds a sorted, searchable list of font family names and filters it by a typed query. Names
 * pass through one pipeline: hidden ones are dropped, the rest sorted, then each is converted to
 * UTF-8. The two lists run in parallel, so a match at position i in one picks the name at i in the
 * other.
 */
#include "settings/pages/FontFamilies.h"

#include "agent/codetools/ReadAndList.h"
#include "model/search/TextFolding.h"

#include <QFontDatabase>

#include <algorithm>

namespace halvern {

void sortByLocalizedStandard(QStringList &names)
{
    const CodeTools::NameOrdering ordering;
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return ordering.lessThan(a, b); });
}

FontFamilyIndex FontFamilyIndex::fromPlatformNames(QStringList names)
{
    names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    sortByLocalizedStandard(names);
    FontFamilyIndex index;
    index.m_utf8.reserve(size_t(names.size()));
    for (const QString &name : std::as_const(names))
        index.m_utf8.push_back(name.toStdString());
    // Moved only after the loop above has read every name; moving earlier would leave the UTF-8
    // list empty.
    index.m_families = std::move(names);
    return index;
}

QString FontFamilyIndex::trimmedQuery(const QString &query)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && blank(query.at(begin)))
        ++begin;
    // Trimming stops at the first other character, so "\t Arial \n" becomes "Arial \n". For an
    // all-blank query begin has already reached end, and the result is empty.
    while (end > begin && blank(query.at(end - 1)))
        --end;
    return query.mid(begin, end - begin);
}

QStringList FontFamilyIndex::filtered(const QString &query) const
{
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty())
        return m_families;
    const std::string needle = foldText(trimmed);
    QStringList kept;
    for (size_t i = 0; i < m_utf8.size(); ++i) {
        if (foldedContains(m_utf8[i], needle))
            kept.append(m_families.at(qsizetype(i)));
    }
    return kept;
}

const FontFamilyIndex &installedFontFamilies()
{
    // A function-local static is initialised exactly once even when two pages ask at once.
    static const FontFamilyIndex index = FontFamilyIndex::fromPlatformNames(QFontDatabase::families());
    return index;
}

} // namespace halvern
