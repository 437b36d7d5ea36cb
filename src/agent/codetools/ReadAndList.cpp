/*
 * Produces the text for reading a file and for listing a folder. Reading goes from a type check
 * through a size-limited read and a binary test to lossy decoding, then numbers the wanted lines;
 * listing collects names, sorts them with an ICU collator and cuts the result to a maximum. Errors
 * end in fail, which must not return to its caller, while empty input or an offset past the end
 * gives a short note in brackets.
 */
#include "agent/codetools/ReadAndList.h"

#include "agent/codetools/FileText.h"
#include "agent/codetools/ToolFailure.h"
#include "platform/i18n/Localization.h"

#include <QFile>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::CodeTools {

void checkReadableFile(const QString &path, const QString &displayPath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        fail(QStringLiteral("Cannot read ") + displayPath + QStringLiteral(": no such file."));
    if (S_ISDIR(st.st_mode))
        fail(displayPath + QStringLiteral(" is a directory. Use list."));
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("Cannot read ") + displayPath + QStringLiteral(": not a regular file."));
}

QByteArray readToolFile(const QString &path, const QString &displayPath, const QString &unreadableMessage)
{
    // Run first for its more specific messages. The read still reports its own status, because the
    // file can change between the two steps.
    checkReadableFile(path, displayPath);
    QByteArray bytes;
    switch (readRegularFile(path, kMaxReadBytes, bytes)) {
    case ReadStatus::ok:
        return bytes;
    case ReadStatus::tooLarge:
        // The limit is spelled out in the message, so it has to change together with
        // kMaxReadBytes.
        fail(QStringLiteral("File is larger than 5 MB."));
    case ReadStatus::notRegular:
        fail(QStringLiteral("Cannot read ") + displayPath + QStringLiteral(": not a regular file."));
    case ReadStatus::missing:
    case ReadStatus::failed:
        break;
    }
    fail(unreadableMessage);
}

QString readNumberedLines(const QString &path, const QString &displayPath, qint64 offset, qint64 limit)
{
    const QByteArray bytes = readToolFile(path, displayPath, QStringLiteral("Cannot read ") + displayPath);
    if (looksBinary(bytes))
        fail(QStringLiteral("This is a binary file."));

    const QString text = decodeUtf8Lossy(bytes);
    // The views point into `text`, which must outlive them. The part after the last newline counts
    // as a line, so "a\nb\n" has 3 lines, the third empty; empty text is set apart to count as 0.
    const QList<QStringView> lines = text.isEmpty() ? QList<QStringView>()
                                                    : QStringView(text).split(QLatin1Char('\n'));
    const qint64 count = lines.size();
    // Offset 1 on an empty file goes on to "(empty file)", while offset 5 there gives "(file has 0
    // lines)".
    if (offset > count && offset > 1)
        return QStringLiteral("(file has %1 lines)").arg(count);

    const qint64 first = offset - 1;
    const qint64 end = std::min(first + limit, count);
    QString out;
    for (qint64 i = first; i < end; ++i) {
        if (i > first)
            out += QLatin1Char('\n');
        out += QString::number(i + 1) + QLatin1Char('\t')
            + truncateCharacters(lines.at(qsizetype(i)).toString(), kMaxLineCharacters);
    }
    if (end < count)
        out += QStringLiteral("\n…(%1 more lines; use offset to continue)").arg(count - end);
    if (out.isEmpty())
        return QStringLiteral("(empty file)");
    return out;
}

struct NameOrdering::Impl {
    std::unique_ptr<icu::Collator> collator;
};

NameOrdering::NameOrdering() : d(new Impl)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(currentLanguageCode().toStdString(), status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it is reset before the retry.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getRoot();
    }
    d->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !d->collator) {
        status = U_ZERO_ERROR;
        d->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (d->collator) {
        // Letter case does not count; accents do; digit runs compare by value.
        d->collator->setStrength(icu::Collator::SECONDARY);
        d->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
}

NameOrdering::~NameOrdering()
{
    delete d;
}

bool NameOrdering::lessThan(const QString &a, const QString &b) const
{
    if (d->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const auto order = d->collator->compare(reinterpret_cast<const char16_t *>(a.utf16()), int32_t(a.size()),
                                                reinterpret_cast<const char16_t *>(b.utf16()), int32_t(b.size()),
                                                status);
        if (U_SUCCESS(status) && order != UCOL_EQUAL)
            return order == UCOL_LESS;
    }
    // "README" and "readme" tie in the collator, and code-unit order then puts "README" first.
    // This also serves when no collator could be created.
    return a < b; // a fixed order for names the collator takes as equal
}

QString listDirectory(const QString &path, const QString &displayPath)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(displayPath + QStringLiteral(": ") + systemReason(errno));
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // Saved because close may change errno. The descriptor is closed by hand only here; once
        // fdopendir succeeds, closedir does it.
        const int error = errno;
        ::close(fd);
        fail(displayPath + QStringLiteral(": ") + systemReason(error));
    }
    QStringList names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // must be 0 before each call, so the loop body, whose own calls may set it, clears it again at
    // its end.
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, ".DS_Store") == 0)
            continue;
        // A link to a folder gets no "/", since the type is that of the link itself.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        names << QFile::decodeName(name) + (isFolder ? QStringLiteral("/") : QString());
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        fail(displayPath + QStringLiteral(": ") + systemReason(readError));

    if (names.isEmpty())
        return QStringLiteral("(empty directory)");
    const NameOrdering ordering;
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return ordering.lessThan(a, b); });
    // Cut after sorting, so the names shown are the first in order and not whichever the file
    // system returned first.
    const qsizetype shown = std::min<qsizetype>(names.size(), kMaxListEntries);
    QString out = names.mid(0, shown).join(QLatin1Char('\n'));
    if (names.size() > shown)
        out += QStringLiteral("\n…(%1 more)").arg(names.size() - shown);
    return out;
}

} // namespace halvern::CodeTools
