/*
 * Walks a folder tree by open descriptors and matches paths against globs. Walker lists one folder
 * at a time, then passes its regular files to the callback and recurses into its subfolders; a
 * false from the callback or a set cancel flag travels up through the levels as a false return.
 * Open folders are owned by shared FolderHandles, so a callback that copies the pointer can still
 * open its file later. The glob half turns a pattern into one anchored regular expression,
 * compiled when GlobMatcher is built and reused for each path it tests.
 */
#include "agent/codetools/FileWalk.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace halvern::CodeTools {

const QSet<QString> &skippedFolders()
{
    static const QSet<QString> names{
        QStringLiteral(".git"), QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral("build"), QStringLiteral("DerivedData"), QStringLiteral("Pods"),
        QStringLiteral(".next"), QStringLiteral("dist"), QStringLiteral(".venv"),
        QStringLiteral("venv"), QStringLiteral("__pycache__"),
    };
    return names;
}

namespace {

// Hidden names are refused by their first character, so the set only decides for visible ones such
// as "build". The start folder never passes through here: a walk begun at "build" itself does
// visit its files.
bool isSkippedFolder(const char *name)
{
    if (name[0] == '.' && std::strcmp(name, ".github") != 0)
        return true;
    return skippedFolders().contains(QFile::decodeName(name));
}

struct Entry {
    QByteArray name;
    unsigned char type;
};

class Walker {
public:
    Walker(const std::function<bool(const WalkedFile &)> &visit, const std::atomic<bool> *cancelled)
        : m_visit(visit), m_cancelled(cancelled)
    {
    }

    // Returns false when the walk must stop.
    bool walk(const std::shared_ptr<const FolderHandle> &folder, const QByteArray &relative)
    {
        const int folderFd = folder->fd();
        // The listing is collected in full before any recursion, so each level of depth keeps one
        // descriptor open instead of two.
        std::vector<Entry> entries;
        {
            // closedir also closes the descriptor it works on, so the listing uses a duplicate and
            // folderFd stays open for the fstatat and openat calls below. A folder that cannot be
            // listed returns true, which lets the walk go on with its siblings.
            const int listFd = ::dup(folderFd);
            if (listFd < 0)
                return true;
            DIR *dir = ::fdopendir(listFd);
            if (!dir) {
                ::close(listFd);
                return true;
            }
            while (dirent *entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                entries.push_back({QByteArray(entry->d_name), entry->d_type});
            }
            ::closedir(dir);
        }

        for (const Entry &entry : entries) {
            if (m_cancelled && m_cancelled->load(std::memory_order_relaxed))
                return false;
            unsigned char type = entry.type;
            // Some file systems do not report a type in the listing; it is then read without
            // following a link. DT_FIFO stands for everything else here, as the tests below pass
            // over it.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(folderFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
            }
            if (type == DT_LNK)
                continue;
            const QByteArray path = relative.isEmpty() ? entry.name : relative + '/' + entry.name;
            if (type == DT_DIR) {
                if (isSkippedFolder(entry.name.constData()))
                    continue;
                // O_NOFOLLOW: a folder swapped for a link after listing is not entered.
                const int child = ::openat(folderFd, entry.name.constData(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0)
                    continue;
                if (!walk(std::make_shared<const FolderHandle>(child), path))
                    return false;
                continue;
            }
            if (type != DT_REG)
                continue;
            // WalkedFile holds references to `path` and `folder` and a pointer into `entry`, so a
            // callback that keeps any of them beyond the visit must copy it.
            if (!m_visit(WalkedFile{path, folder, entry.name.constData()}))
                return false;
        }
        return true;
    }

private:
    const std::function<bool(const WalkedFile &)> &m_visit;
    const std::atomic<bool> *m_cancelled;
};

// Characters with a meaning in ICU patterns; any of them is escaped with a backslash.
bool needsEscape(QChar c)
{
    // Letters and digits must stay bare, since a backslash gives some of them a meaning of their
    // own, as in \d.
    return c.unicode() < 0x80 && !c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char('_');
}

QString escapeLiteral(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (needsEscape(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString translateGlob(const QString &pattern)
{
    // Walk by user-perceived characters: "*" and "?" only count as whole characters.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, pattern);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        characters << pattern.mid(start, next - start);
        start = next;
    }
    QString expression = QStringLiteral("^");
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString &c = characters.at(i);
        if (c == QLatin1String("*")) {
            if (i + 1 < characters.size() && characters.at(i + 1) == QLatin1String("*")) {
                ++i;
                if (i + 1 < characters.size() && characters.at(i + 1) == QLatin1String("/")) {
                    ++i;
                    expression += QStringLiteral("(?:.*/)?");
                } else {
                    expression += QStringLiteral(".*");
                }
            } else {
                expression += QStringLiteral("[^/]*");
            }
        } else if (c == QLatin1String("?")) {
            expression += QStringLiteral("[^/]");
        } else {
            expression += escapeLiteral(c);
        }
    }
    expression += QLatin1Char('$');
    return expression;
}

} // namespace

FolderHandle::~FolderHandle()
{
    ::close(m_fd);
}

void walkFiles(const QString &folder, const std::function<bool(const WalkedFile &)> &visit,
               const std::atomic<bool> *cancelled)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    Walker walker(visit, cancelled);
    walker.walk(std::make_shared<const FolderHandle>(fd), QByteArray());
}

GlobMatcher::GlobMatcher(const QString &pattern) : m_expression(translateGlob(pattern)), m_regex(m_expression) {}

GlobMatcher::~GlobMatcher() = default;

bool GlobMatcher::matches(const QString &path) const
{
    // A glob of many stars backtracks over a long path; one that runs out of its budget is no match.
    return m_regex.search(path) == IcuRegex::Search::found;
}

// Compiles the pattern on each call; for many paths, keep one GlobMatcher instead.
bool globMatches(const QString &pattern, const QString &path)
{
    return GlobMatcher(pattern).matches(path);
}

} // namespace halvern::CodeTools
