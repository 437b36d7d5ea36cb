#pragma once

#include "agent/core/IcuRegex.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace halvern::CodeTools {

// Folder names the walk never enters (exact comparison).
const QSet<QString> &skippedFolders();

// An open folder of the walk; it stays open while anyone holds it.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One regular file met by the walk. Paths are raw file-system bytes; `relativePath` is below
// the walk root. `folder` and `name` open the file without walking its path again (a copy of
// `folder` keeps it usable after the visit).
struct WalkedFile {
    const QByteArray &relativePath;
    const std::shared_ptr<const FolderHandle> &folder;
    const char *name;
    int folderFd() const { return folder->fd(); }
};

// Visits the regular files below `folder` depth-first. Symbolic links are neither visited nor
// followed (nothing is opened through one), folders in skippedFolders() and hidden folders
// other than ".github" are not entered; FIFOs, sockets and devices are passed over. Stops when
// `visit` returns false or `cancelled` becomes true. An unreadable folder is skipped.
void walkFiles(const QString &folder, const std::function<bool(const WalkedFile &)> &visit,
               const std::atomic<bool> *cancelled = nullptr);

// A glob compiled once: "*" within a path component, "**" across components ("**/" zero or more
// folders), "?" one character other than "/", everything else literal; matches whole paths.
class GlobMatcher {
public:
    explicit GlobMatcher(const QString &pattern);
    ~GlobMatcher();
    GlobMatcher(const GlobMatcher &) = delete;
    GlobMatcher &operator=(const GlobMatcher &) = delete;

    // Safe to call from several threads at once.
    bool matches(const QString &path) const;
    // The regular expression the glob translates to.
    QString expression() const { return m_expression; }

private:
    QString m_expression;
    IcuRegex m_regex;
};

// Whether the whole `path` matches the glob `pattern`.
bool globMatches(const QString &pattern, const QString &path);

} // namespace halvern::CodeTools
