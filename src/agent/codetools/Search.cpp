#include "agent/codetools/Search.h"

#include "agent/codetools/FileText.h"
#include "agent/codetools/FileWalk.h"
#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ToolFailure.h"

#include <QFile>

#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::CodeTools {

namespace {

// Turns raw relative paths into the names the results show, relative to the project folder.
class DisplayPrefix {
public:
    DisplayPrefix(const QString &searchFolder, const std::optional<QString> &workspace)
    {
        const QString base = displayPath(searchFolder, workspace);
        if (base != QLatin1String("."))
            m_prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    }
    QString operator()(const QByteArray &relative) const { return m_prefix + QFile::decodeName(relative); }

private:
    QString m_prefix;
};

QString fileNameOf(const QByteArray &relative)
{
    const qsizetype slash = relative.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? relative : relative.mid(slash + 1));
}

bool isCancelled(const std::atomic<bool> *cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

UBool keepMatching(const void *context, int32_t)
{
    return !isCancelled(static_cast<const std::atomic<bool> *>(context));
}

UBool keepFinding(const void *context, int64_t)
{
    return !isCancelled(static_cast<const std::atomic<bool> *>(context));
}

// Reads a regular file of at most kMaxGrepFileBytes through its folder; false to pass it over.
bool readForGrep(int folderFd, const char *name, QByteArray &out)
{
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxGrepFileBytes) {
        ::close(fd);
        return false;
    }
    out.resize(qsizetype(st.st_size));
    qsizetype filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, size_t(out.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    out.truncate(filled);
    return true;
}

// UTF-8 to UTF-16 with invalid sequences replaced by U+FFFD.
void decodeInto(const QByteArray &bytes, std::vector<char16_t> &out)
{
    out.resize(size_t(bytes.size()) + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), int32_t(out.size()), &length, bytes.constData(), int32_t(bytes.size()),
                         0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? size_t(length) : 0);
}

} // namespace

std::vector<GlobMatch> collectGlobMatches(const QString &searchFolder, const QString &pattern,
                                          const std::optional<QString> &workspace, const std::atomic<bool> *cancelled)
{
    const GlobMatcher matcher(pattern);
    const bool byNameToo = !pattern.contains(QLatin1Char('/'));
    const DisplayPrefix display(searchFolder, workspace);
    std::vector<GlobMatch> matches;
    walkFiles(
        searchFolder,
        [&](const WalkedFile &file) {
            const QString relative = QFile::decodeName(file.relativePath);
            if (!matcher.matches(relative) && !(byNameToo && matcher.matches(fileNameOf(file.relativePath))))
                return true;
            struct stat st {};
            qint64 modified = LLONG_MIN;
            if (::fstatat(file.folderFd, file.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                modified = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            matches.push_back({display(file.relativePath), modified});
            return matches.size() < size_t(kGlobCollectLimit);
        },
        cancelled);
    return matches;
}

QString formatGlobResult(std::vector<GlobMatch> matches)
{
    if (matches.empty())
        return QStringLiteral("No files found.");
    std::stable_sort(matches.begin(), matches.end(),
                     [](const GlobMatch &a, const GlobMatch &b) { return a.modifiedNs > b.modifiedNs; });
    QStringList shown;
    for (size_t i = 0; i < matches.size() && i < size_t(kGlobShowLimit); ++i)
        shown << matches[i].displayPath;
    QString out = shown.join(QLatin1Char('\n'));
    if (matches.size() > size_t(kGlobShowLimit))
        out += QStringLiteral("\n…(%1 more)").arg(matches.size() - size_t(kGlobShowLimit));
    return out;
}

std::shared_ptr<const icu::RegexPattern> compileGrepPattern(const QString &pattern, bool ignoreCase)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(reinterpret_cast<const char16_t *>(pattern.utf16()), int32_t(pattern.size()));
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, ignoreCase ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        fail(QStringLiteral("Invalid regular expression."));
    return compiled;
}

QStringList collectGrepMatches(const QString &searchFolder, const icu::RegexPattern &expression,
                               const std::optional<QString> &include, const std::optional<QString> &workspace,
                               const std::atomic<bool> *cancelled)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression.matcher(status));
    if (U_FAILURE(status) || !matcher)
        return {};
    // Both callbacks let a cancel stop an expression that backtracks without end.
    matcher->setMatchCallback(keepMatching, cancelled, status);
    matcher->setFindProgressCallback(keepFinding, cancelled, status);

    std::optional<GlobMatcher> includeMatcher;
    if (include)
        includeMatcher.emplace(*include);
    const DisplayPrefix display(searchFolder, workspace);
    QStringList results;
    QByteArray bytes;
    std::vector<char16_t> text;
    icu::UnicodeString input;

    walkFiles(
        searchFolder,
        [&](const WalkedFile &file) {
            if (includeMatcher && !includeMatcher->matches(fileNameOf(file.relativePath)))
                return true;
            if (!readForGrep(file.folderFd, file.name, bytes) || looksBinary(bytes))
                return true;
            decodeInto(bytes, text);
            // The matcher reads the decoded text in place; each line is searched as its own region.
            input.setTo(false, text.data(), int32_t(text.size()));
            UErrorCode fileStatus = U_ZERO_ERROR;
            matcher->reset(input);
            const char16_t *data = text.data();
            const int32_t length = int32_t(text.size());
            QString shownPath;
            int32_t start = 0;
            for (qint64 lineNumber = 1;; ++lineNumber) {
                if ((lineNumber - 1) % kGrepCancelCheckLines == 0 && isCancelled(cancelled))
                    return false;
                const char16_t *newline = std::char_traits<char16_t>::find(data + start, size_t(length - start), u'\n');
                const int32_t end = newline ? int32_t(newline - data) : length;
                fileStatus = U_ZERO_ERROR;
                matcher->region(start, end, fileStatus);
                const bool found = U_SUCCESS(fileStatus) && matcher->find(fileStatus) && U_SUCCESS(fileStatus);
                if (found) {
                    if (shownPath.isEmpty())
                        shownPath = display(file.relativePath);
                    const QString line = QString(reinterpret_cast<const QChar *>(data + start), end - start);
                    results << shownPath + QLatin1Char(':') + QString::number(lineNumber) + QStringLiteral(": ")
                                   + truncateCharacters(line, kMaxGrepLineCharacters);
                    if (results.size() >= kMaxGrepMatches)
                        return false;
                } else if (fileStatus == U_REGEX_STOPPED_BY_CALLER) {
                    return false;
                }
                if (!newline)
                    break;
                start = end + 1;
            }
            return true;
        },
        cancelled);
    return results;
}

QString formatGrepResult(const QStringList &matches)
{
    if (matches.isEmpty())
        return QStringLiteral("No matches.");
    QString out = matches.join(QLatin1Char('\n'));
    if (matches.size() >= kMaxGrepMatches)
        out += QStringLiteral("\n…(stopped at 200 matches)");
    return out;
}

} // namespace halvern::CodeTools
