#include "ui/files/FolderListing.h"

#include "platform/i18n/Localization.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace halvern {

FolderListing listFolder(const QString &folder, const QStringList &patterns)
{
    FolderListing listing;
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        listing.readable = false;
        return listing;
    }
    dir.setNameFilters(patterns);
    // With AllDirs the name filters apply to files only: every folder stays reachable.
    const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    listing.entries.reserve(size_t(infos.size()));
    for (const QFileInfo &info : infos)
        listing.entries.push_back({info.fileName(), info.isDir()});
    QCollator collator{QLocale(currentLanguageCode())};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(listing.entries.begin(), listing.entries.end(), [&](const FolderEntry &a, const FolderEntry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return collator.compare(a.name, b.name) < 0;
    });
    return listing;
}

QStringList patternsOfNameFilters(const QStringList &nameFilters)
{
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
    QStringList patterns;
    for (const QString &filter : nameFilters) {
        const QRegularExpressionMatch match = inParentheses.match(filter);
        const QString list = match.hasMatch() ? match.captured(1) : filter;
        patterns += list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // "*" or "*.*" alone lists every file, as no pattern does.
    if (patterns.contains(QStringLiteral("*")))
        return {};
    return patterns;
}

} // namespace halvern
