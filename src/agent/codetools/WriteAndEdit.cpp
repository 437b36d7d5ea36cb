/*
 * Changes files for the agent in two halves. Edits are computed in memory: the file is read,
 * checked to be text and valid UTF-8, and the replaced text is returned without touching the disk.
 * Writes take the complete new content, keep the old bytes, journal them, create missing folders,
 * recheck the project boundary and overwrite the file, in that order. System and path failures
 * leave as exceptions, which stops the steps that follow.
 */
#include "agent/codetools/WriteAndEdit.h"

#include "agent/codetools/FileChangeStore.h"
#include "agent/codetools/FileText.h"
#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ReadAndList.h"
#include "agent/codetools/TextDiff.h"
#include "agent/codetools/ToolFailure.h"
#include "platform/errors/LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::CodeTools {

namespace {

bool existsAt(const QByteArray &native)
{
    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as existing and writeFile refuses
    // it as not a regular file instead of taking the name as free.
    return ::lstat(native.constData(), &st) == 0;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Both "/a" (slash at 0) and a name without a slash (-1) give "/", which is where the folder
    // walk in writeFile ends.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

[[noreturn]] void failWithSystemError(const QString &shown, int error)
{
    throw FileSystemError(shown, systemReason(error));
}

void createFolders(const QStringList &folders, const QString &shown)
{
    for (const QString &folder : folders) {
        // The list must run parent first, since mkdir makes one level at a time. EEXIST is
        // tolerated because another process may create the folder after it was found missing.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            failWithSystemError(shown, errno);
    }
}

void writeInPlace(const QString &path, const QByteArray &bytes, const QString &shown)
{
    // O_NOFOLLOW: a link that appeared at the final name after resolution is not written through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failWithSystemError(shown, errno);
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the first unwritten byte; an
    // interrupted call is retried.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the error of the write is saved first.
            const int error = errno;
            ::close(fd);
            failWithSystemError(shown, error);
        }
        written += n;
    }
    if (::close(fd) != 0)
        failWithSystemError(shown, errno);
}

qsizetype countOccurrences(const QString &text, const QString &needle)
{
    qsizetype count = 0;
    // Matches do not overlap: "aa" occurs twice in "aaaa", at 0 and 2. The needle must not be
    // empty, or the position would stop advancing; applyEdit rules that out before calling.
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace

bool isSensitivePath(const QString &path)
{
    QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    for (QString &piece : pieces)
        piece = piece.toLower();
    const QString &last = pieces.constLast();
    if (pieces.contains(QLatin1String(".git")))
        return true;
    if (last == QLatin1String(".envrc") || last == QLatin1String("makefile") || last == QLatin1String("gnumakefile")
        || last == QLatin1String("package.json"))
        return true;
    if (last.endsWith(QLatin1String(".sh")))
        return true;
    // The two folders must be adjacent, at any depth: "a/.github/workflows/ci.yml" matches,
    // ".github/x/workflows" does not.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (pieces.at(i) == QLatin1String(".github") && pieces.at(i + 1) == QLatin1String("workflows"))
            return true;
    return false;
}

bool isSensitiveTarget(const QString &rawPath, const std::optional<QString> &workspace)
{
    if (isSensitivePath(rawPath))
        return true;
    if (!workspace)
        return false;
    try {
        const QString resolved = resolvePath(rawPath, workspace);
        return isSensitivePath(displayPath(resolved, workspace));
    } catch (const std::exception &) {
        return false; // the call fails on its path anyway
    }
}

QString writeFile(const QString &content, const QString &path, const std::optional<QString> &workspace,
                  const std::optional<QUuid> &messageID)
{
    const QString shown = displayPath(path, workspace);
    const QByteArray native = QFile::encodeName(path);

    // Stays nullopt for a new file, while an existing empty file gives an empty array, so the
    // journal can tell the two apart.
    std::optional<QByteArray> prior;
    if (existsAt(native)) {
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            fail(shown + QStringLiteral(" is not a regular file."));
        QByteArray bytes;
        int error = 0;
        switch (readRegularFile(path, -1, bytes, &error)) {
        case ReadStatus::ok:
            prior = bytes;
            break;
        case ReadStatus::notRegular:
            fail(shown + QStringLiteral(" is not a regular file."));
        default:
            // A read failure that reports no errno is shown as a general I/O error.
            failWithSystemError(shown, error ? error : EIO);
        }
    }

    QStringList missingFolders;
    // Walks up to the nearest existing ancestor. With only /p present, /p/a/b/f.txt yields /p/a
    // and then /p/a/b, the order createFolders needs.
    for (QString folder = parentOf(path); folder != QLatin1String("/"); folder = parentOf(folder)) {
        if (existsAt(QFile::encodeName(folder)))
            break;
        missingFolders.prepend(folder);
    }

    // Recorded before the first disk change: opening with O_TRUNC discards the old content, and
    // the missing folders are about to be created.
    if (messageID)
        FileChangeStore::record(prior, path, *messageID, missingFolders);

    createFolders(missingFolders, shown);
    if (workspace) {
        // The folders may have changed since the path was resolved: check again where the file lands.
        const QString root = projectRoot(*workspace);
        if (!isInside(resolveLinks(parentOf(path)), root))
            fail(QStringLiteral("Path is outside the project folder: ") + shown);
    }
    const QByteArray bytes = content.toUtf8();
    writeInPlace(path, bytes, shown);

    if (messageID) {
        try {
            FileChangeStore::recordPostHash(bytes, path, *messageID);
        } catch (const std::exception &) {
            // Undo then restores without the fingerprint test; the write itself stands.
        }
    }
    return TextDiff::unified(prior ? decodeUtf8Lossy(*prior) : QString(), content, shown);
}

EditResult loadForEdit(const QString &path, const QString &displayPath, const QString &oldString,
                       const QString &newString, bool replaceAll)
{
    const QByteArray bytes =
        readToolFile(path, displayPath, QStringLiteral("Cannot read ") + displayPath + QStringLiteral(" as text."));
    if (looksBinary(bytes))
        fail(QStringLiteral("Cannot read ") + displayPath + QStringLiteral(" as text."));
    const std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        fail(displayPath
             + QStringLiteral(" is not valid UTF-8, so it cannot be edited safely (the edit would corrupt it). "
                              "Use shell for this file."));
    return applyEdit(*text, oldString, newString, replaceAll);
}

EditResult applyEdit(const QString &text, const QString &oldString, const QString &newString, bool replaceAll)
{
    const qsizetype lineFeeds = text.count(QLatin1Char('\n'));
    const qsizetype crlfPairs = text.count(QLatin1String("\r\n"));
    // CRLF mode needs every line feed to belong to a pair. "a\r\nb\r\n" counts 2 and 2 and
    // qualifies; "a\r\nb\n" counts 2 and 1, so it is matched exactly as stored and its mixed
    // endings stay as they are.
    const bool crlf = lineFeeds > 0 && lineFeeds == crlfPairs;

    QString body = text;
    QString needle = oldString;
    QString replacement = newString;
    if (crlf) {
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        needle.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        replacement.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }

    const qsizetype count = needle.isEmpty() ? 0 : countOccurrences(body, needle);
    if (count == 0)
        fail(QStringLiteral("old_string was not found in the file. Read the file and copy the exact text."));
    if (count > 1 && !replaceAll)
        fail(QStringLiteral("old_string appears %1 times. Add more surrounding context or set replace_all.").arg(count));

    QString result;
    qsizetype from = 0;
    // Searches the untouched body rather than the result, so a replacement containing the needle
    // is not replaced again: "a" to "aa" in "aba" with replaceAll gives "aabaa".
    for (qsizetype at = body.indexOf(needle); at >= 0; at = body.indexOf(needle, from)) {
        result += QStringView(body).mid(from, at - from);
        result += replacement;
        from = at + needle.size();
        if (!replaceAll)
            break;
    }
    result += QStringView(body).mid(from);

    // The replacement was reduced to LF as well, so a pair it brought along cannot become "\r\r\n"
    // here.
    if (crlf)
        result.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return EditResult{result, int(count)};
}

} // namespace halvern::CodeTools
