#include "ui/files/FolderListing.h"

#include "platform/i18n/Localization.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace halvern {

FolderListing listFolder(const QByteArray &folder, const QStringList &patterns, bool foldersOnly)
{
    FolderListing listing;
    // Read with the system's own calls: Qt's listing skips every name that is not valid UTF-8,
    // and its paths cannot name such a file.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir) {
        listing.readable = false;
        return listing;
    }
    const int folderFd = ::dirfd(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray nativeName(entry->d_name);
        // Dot names are hidden, "." and ".." among them.
        if (nativeName.startsWith('.'))
            continue;
        // Links count as what they point to; broken links, sockets, pipes and devices are left out.
        struct stat info;
        if (::fstatat(folderFd, entry->d_name, &info, 0) != 0)
            continue;
        const bool isFolder = S_ISDIR(info.st_mode);
        if (!isFolder && (foldersOnly || !S_ISREG(info.st_mode)))
            continue;
        const QString name = QString::fromUtf8(nativeName);
        // Patterns choose files only: every folder stays reachable.
        if (!isFolder && !patterns.isEmpty() && !QDir::match(patterns, name))
            continue;
        listing.entries.push_back({name, nativeName, isFolder});
    }
    QCollator collator{QLocale(currentLanguageCode())};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(listing.entries.begin(), listing.entries.end(), [&](const FolderEntry &a, const FolderEntry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        if (const int order = collator.compare(a.name, b.name))
            return order < 0;
        // Names shown alike (replacement characters) keep one order.
        return a.nativeName < b.nativeName;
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

QString displayPath(const QByteArray &nativePath)
{
    return QString::fromUtf8(nativePath);
}

QUrl urlOfNativePath(const QByteArray &nativePath)
{
    const QString text = QString::fromUtf8(nativePath);
    if (text.toUtf8() == nativePath)
        return QUrl::fromLocalFile(text);
    // Not UTF-8: every byte outside the unreserved set and "/" percent-encoded, which QUrl keeps
    // as it is for bytes that do not decode.
    return QUrl::fromEncoded("file://" + nativePath.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray nativePathOfUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QByteArray cleanNativePath(const QByteArray &path)
{
    // Latin-1 maps each byte to one character and back, and cleanPath only looks at "/" and ".".
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

} // namespace halvern
