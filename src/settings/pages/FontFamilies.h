#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace halvern {

// Sorts ascending the way the desktop lists names: digit runs by value, letter case ignored.
void sortByLocalizedStandard(QStringList &names);

// The font family names a user can choose from, with their UTF-8 forms kept beside them so that
// a keystroke in the search field only compares, never converts.
class FontFamilyIndex {
public:
    // From the font manager's names: hidden families (names beginning with ".") dropped, the
    // rest sorted with sortByLocalizedStandard.
    static FontFamilyIndex fromPlatformNames(QStringList names);

    const QStringList &families() const { return m_families; }
    // The families whose names contain the query, ignoring case and diacritics, in list order.
    // The query is trimmed of spaces and tabs only; an empty one keeps every family.
    QStringList filtered(const QString &query) const;

    // The query as the filter reads it: spaces and tabs gone at both ends, line breaks kept.
    static QString trimmedQuery(const QString &query);

private:
    QStringList m_families;
    std::vector<std::string> m_utf8;
};

// The installed families, asked of the font manager once per process (thread-safe) and then
// shared by every font page.
const FontFamilyIndex &installedFontFamilies();

} // namespace halvern
