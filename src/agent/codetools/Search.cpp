/*
 * Finds files by glob pattern and lines by regular expression below a folder, then turns either
 * result into text. walkFiles drives both searches through a callback that returns false to end
 * the walk. The glob search collects paths with their modification times and leaves the sorting to
 * the formatting step. The line search filters by file name, then either searches in the walking
 * thread or hands files to ParallelGrep, whose workers each own a FileSearcher. One StopFlags
 * object carries both the caller's cancellation and the internal signal that enough lines are in.
 */
#include "agent/codetools/Search.h"

#include "agent/codetools/FileText.h"
#include "agent/codetools/FileWalk.h"
#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ToolFailure.h"

#include <QFile>

#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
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
    // A base of "." adds no prefix and "/" gets no second slash; a base of "src" gives "src/", so
    // "a/b.c" is shown as "src/a/b.c".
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

// Reads a regular file of at most kMaxGrepFileBytes through its folder; false to pass it over.
bool readForGrep(int folderFd, const char *name, QByteArray &out)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW makes it
    // fail on a symbolic link. The type is checked on the open descriptor, so it describes the
    // very file that is read.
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
        // The file became shorter after fstat; the truncate below drops the part of the buffer
        // that was not filled. Bytes appended after fstat are not read.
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
    // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units), so this
    // size always suffices; the extra unit leaves room for a terminating zero.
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
    // A pattern without a slash is also tried on the bare file name, so it can match in a folder
    // of any depth.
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
            // Stays at the smallest value when the file cannot be examined, which puts it last in
            // the newest-first order.
            qint64 modified = LLONG_MIN;
            if (::fstatat(file.folderFd(), file.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                modified = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            matches.push_back({display(file.relativePath), modified});
            // The entry is added before the check, so the walk ends with exactly kGlobCollectLimit
            // entries and not one more.
            return matches.size() < size_t(kGlobCollectLimit);
        },
        cancelled);
    return matches;
}

QString formatGlobResult(std::vector<GlobMatch> matches)
{
    if (matches.empty())
        return QStringLiteral("No files found.");
    // A stable sort keeps files with equal times in walk order.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const GlobMatch &a, const GlobMatch &b) { return a.modifiedNs > b.modifiedNs; });
    QStringList shown;
    for (size_t i = 0; i < matches.size() && i < size_t(kGlobShowLimit); ++i)
        shown << matches[i].displayPath;
    QString out = shown.join(QLatin1Char('\n'));
    // The remainder counts collected matches only: 5000 collected files show 300 and "(4700
    // more)", even if the folder holds further ones.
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

namespace {

// Why a search should end: the caller cancelled, or enough results are in.
struct StopFlags {
    // Belongs to the caller and may be null. Relaxed loads are enough for both flags because no
    // data is published through them; results pass between threads under the mutex of
    // ParallelGrep.
    const std::atomic<bool> *cancelled = nullptr;
    std::atomic<bool> done{false};
    bool stopped() const { return done.load(std::memory_order_relaxed) || isCancelled(cancelled); }
};

// ICU calls this now and then during a match; returning false makes the match end with
// U_REGEX_STOPPED_BY_CALLER.
UBool keepMatchingUnlessStopped(const void *context, int32_t)
{
    return !static_cast<const StopFlags *>(context)->stopped();
}

UBool keepFindingUnlessStopped(const void *context, int64_t)
{
    return !static_cast<const StopFlags *>(context)->stopped();
}

// Searches one file at a time; one per thread (a matcher is not shared).
class FileSearcher {
public:
    // Keeps references to the flags and the display prefix, and ICU keeps the address of the
    // flags, so all of them must outlive the searcher. If no matcher can be created, every search
    // returns no lines.
    FileSearcher(const icu::RegexPattern &expression, const StopFlags &flags, const DisplayPrefix &display)
        : m_flags(flags), m_display(display)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.reset(expression.matcher(status));
        if (U_FAILURE(status))
            m_matcher.reset();
        if (m_matcher) {
            // Both callbacks let a stop end an expression that backtracks without end.
            m_matcher->setMatchCallback(keepMatchingUnlessStopped, &m_flags, status);
            m_matcher->setFindProgressCallback(keepFindingUnlessStopped, &m_flags, status);
        }
    }

    // The result lines of one file, at most kMaxGrepMatches.
    QStringList search(int folderFd, const char *name, const QByteArray &relativePath)
    {
        QStringList results;
        if (!m_matcher || !readForGrep(folderFd, name, m_bytes) || looksBinary(m_bytes))
            return results;
        decodeInto(m_bytes, m_text);
        // The matcher reads the decoded text in place; each line is searched as its own region.
        m_input.setTo(false, m_text.data(), int32_t(m_text.size()));
        m_matcher->reset(m_input);
        const char16_t *data = m_text.data();
        const int32_t length = int32_t(m_text.size());
        QString shownPath;
        int32_t start = 0;
        for (qint64 lineNumber = 1;; ++lineNumber) {
            if ((lineNumber - 1) % kGrepCancelCheckLines == 0 && m_flags.stopped())
                break;
            const char16_t *newline = std::char_traits<char16_t>::find(data + start, size_t(length - start), u'\n');
            const int32_t end = newline ? int32_t(newline - data) : length;
            UErrorCode status = U_ZERO_ERROR;
            // With ICU's default bounds, ^ and $ match at the edges of the region and lookaround
            // cannot see past them, so each line behaves like a text of its own.
            m_matcher->region(start, end, status);
            const bool found = U_SUCCESS(status) && m_matcher->find(status) && U_SUCCESS(status);
            // One find per line is enough, since a line is reported once however many matches it
            // holds.
            if (found) {
                // The path is built at the first match, so files without one skip that work.
                if (shownPath.isEmpty())
                    shownPath = m_display(relativePath);
                const QString line = QString(reinterpret_cast<const QChar *>(data + start), end - start);
                results << shownPath + QLatin1Char(':') + QString::number(lineNumber) + QStringLiteral(": ")
                               + truncateCharacters(line, kMaxGrepLineCharacters);
                if (results.size() >= kMaxGrepMatches)
                    break;
            } else if (status == U_REGEX_STOPPED_BY_CALLER) {
                // The lines found before the stop are kept. Any other matching error, such as a
                // stack overflow in the matcher, loses only the current line.
                break;
            }
            if (!newline)
                break;
            start = end + 1;
        }
        // Empties the alias before the next file refills m_text, so that it does not span text
        // that has been replaced.
        m_input.remove();
        return results;
    }

private:
    const StopFlags &m_flags;
    const DisplayPrefix &m_display;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
    // The byte and text buffers are members so that their memory can be reused from file to file.
    QByteArray m_bytes;
    std::vector<char16_t> m_text;
    icu::UnicodeString m_input;
};

// Files searched by a few threads while the walk goes on; results are taken in walk order,
// so the output and the stop at 200 are those of a search one file after another.
class ParallelGrep {
public:
    // The threads start in the body, after every member has been initialised. The expression,
    // flags and display are held by reference and must outlive this object.
    ParallelGrep(const icu::RegexPattern &expression, StopFlags &flags, const DisplayPrefix &display, int threads)
        : m_expression(expression), m_flags(flags), m_display(display)
    {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    // Also ends the workers when finish was never reached. The flags change under the mutex so
    // that a worker about to wait cannot miss the notification, and `done` makes running matches
    // give up before the joins.
    ~ParallelGrep()
    {
        {
            std::lock_guard lock(m_mutex);
            m_producing = false;
            m_flags.done = true;
        }
        m_workAvailable.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
    }

    // Queues a file; false when the search is complete or cancelled.
    bool submit(const WalkedFile &file)
    {
        std::unique_lock lock(m_mutex);
        // The job copies the name and shares ownership of the folder because it may run after the
        // walk has moved on. The sequence number records its place in walk order.
        m_queue.push_back({m_submitted++, Job{file.folder, QByteArray(file.name), file.relativePath}});
        m_workAvailable.notify_one();
        for (;;) {
            drainLocked();
            if (m_results.size() >= kMaxGrepMatches || m_flags.stopped())
                return false;
            // Holds the walk back while the oldest file is unfinished: with file 0 still running,
            // files up to 255 are queued, then 256 - 0 is no longer below the window and submit
            // waits.
            if (m_submitted - m_emitted < kWindow)
                return true;
            // Nothing signals this condition when the caller cancels, so the wait wakes every 50
            // ms to look at the flag.
            m_resultReady.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    // Waits for the queued files and returns every result in walk order.
    QStringList finish()
    {
        std::unique_lock lock(m_mutex);
        // Tells idle workers that an empty queue now means the end; files already queued are still
        // searched.
        m_producing = false;
        m_workAvailable.notify_all();
        for (;;) {
            drainLocked();
            // On cancellation, results that finished behind an unanswered file stay in m_done and
            // are left out, so the returned list has no gap in walk order.
            if (m_emitted == m_submitted || m_results.size() >= kMaxGrepMatches || m_flags.stopped())
                break;
            m_resultReady.wait_for(lock, std::chrono::milliseconds(50));
        }
        return m_results;
    }

private:
    struct Job {
        std::shared_ptr<const FolderHandle> folder;
        QByteArray name;
        QByteArray relativePath;
    };
    // Files queued ahead of the first one still unanswered (bounds memory and open folders).
    static constexpr quint64 kWindow = 256;

    void work()
    {
        FileSearcher searcher(m_expression, m_flags, m_display);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workAvailable.wait(lock, [this] { return !m_queue.empty() || !m_producing || m_flags.stopped(); });
            // Getting here with an empty queue means that no more files will come.
            if (m_flags.stopped() || m_queue.empty())
                return;
            auto [sequence, job] = std::move(m_queue.front());
            m_queue.pop_front();
            // The search runs without the lock; otherwise the workers would take turns instead of
            // running side by side.
            lock.unlock();
            QStringList lines = searcher.search(job.folder->fd(), job.name.constData(), job.relativePath);
            // Drops the folder before locking again, so that releasing a last reference does not
            // hold up the other threads.
            job.folder.reset();
            lock.lock();
            // Files without matches are entered too, because m_emitted cannot move past a missing
            // sequence number.
            m_done.emplace(sequence, std::move(lines));
            m_resultReady.notify_all();
        }
    }

    // Needs m_mutex held. Moves results over only while the next number in order is present: with
    // m_emitted at 4 and files 5 and 6 done, nothing moves; once 4 arrives, all three do and
    // m_emitted becomes 7.
    void drainLocked()
    {
        for (auto it = m_done.find(m_emitted); it != m_done.end(); it = m_done.find(m_emitted)) {
            for (const QString &line : it->second) {
                if (m_results.size() >= kMaxGrepMatches)
                    break;
                m_results << line;
            }
            m_done.erase(it);
            ++m_emitted;
        }
        if (m_results.size() >= kMaxGrepMatches) {
            // Ends searches still running in other workers, since their lines could no longer be
            // used.
            m_flags.done = true;
            m_workAvailable.notify_all();
        }
    }

    const icu::RegexPattern &m_expression;
    StopFlags &m_flags;
    const DisplayPrefix &m_display;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_resultReady;
    std::deque<std::pair<quint64, Job>> m_queue;
    std::unordered_map<quint64, QStringList> m_done;
    quint64 m_submitted = 0;
    quint64 m_emitted = 0;
    bool m_producing = true;
    QStringList m_results;
    std::vector<std::thread> m_workers;
};

int grepThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, which the lower bound turns
    // into one thread.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

} // namespace

QStringList collectGrepMatches(const QString &searchFolder, const icu::RegexPattern &expression,
                               const std::optional<QString> &include, const std::optional<QString> &workspace,
                               const std::atomic<bool> *cancelled, int threads)
{
    std::optional<GlobMatcher> includeMatcher;
    if (include)
        includeMatcher.emplace(*include);
    const DisplayPrefix display(searchFolder, workspace);
    StopFlags flags;
    flags.cancelled = cancelled;
    // The include pattern sees only the bare file name, never the folders above it.
    auto included = [&](const WalkedFile &file) {
        return !includeMatcher || includeMatcher->matches(fileNameOf(file.relativePath));
    };

    if (threads <= 0)
        threads = grepThreads();
    if (threads == 1) {
        // Runs in the calling thread without queue or locks; here only the caller's cancellation
        // can make `flags` stop.
        FileSearcher searcher(expression, flags, display);
        QStringList results;
        walkFiles(
            searchFolder,
            [&](const WalkedFile &file) {
                if (!included(file))
                    return true;
                for (const QString &line : searcher.search(file.folderFd(), file.name, file.relativePath)) {
                    results << line;
                    if (results.size() >= kMaxGrepMatches)
                        return false;
                }
                return !flags.stopped();
            },
            cancelled);
        return results;
    }

    // Declared after `flags` and `display`, so it is destroyed first and its threads are joined
    // while both still exist.
    ParallelGrep search(expression, flags, display, threads);
    walkFiles(
        searchFolder, [&](const WalkedFile &file) { return !included(file) || search.submit(file); }, cancelled);
    return search.finish();
}

QString formatGrepResult(const QStringList &matches)
{
    if (matches.isEmpty())
        return QStringLiteral("No matches.");
    QString out = matches.join(QLatin1Char('\n'));
    // The trailer also appears at exactly 200 matches, because the search ends there without
    // looking for another.
    if (matches.size() >= kMaxGrepMatches)
        out += QStringLiteral("\n…(stopped at 200 matches)");
    return out;
}

} // namespace halvern::CodeTools
