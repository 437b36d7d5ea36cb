/*
 * Turns the path given to a tool into an absolute one with its links followed, and refuses it when
 * it lies outside the project folder. resolvePath drives this: it expands the tilde, joins
 * relative text to the root, removes dots lexically, follows links and only then compares with the
 * root. The root has its links followed as well, because isInside compares plain text. The
 * component work is done on encoded file-name bytes, and no state is kept between calls.
 */
#include "agent/codetools/PathConfinement.h"

#include "agent/codetools/ToolFailure.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace halvern::CodeTools {

namespace {

// Links followed in one resolution before it is taken as a loop (the kernel uses 40 too).
constexpr int kMaxLinkHops = 40;

// "/a/./b//../c" gives "/a/c". A ".." with nothing left to remove is dropped, so "/../x" gives
// "/x".
QByteArray normalizeBytes(const QByteArray &absolute)
{
    std::vector<QByteArray> parts;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    QByteArray out;
    for (const QByteArray &part : parts)
        out += '/' + part;
    return out.isEmpty() ? QByteArray("/") : out;
}

QByteArray parentOf(const QByteArray &resolved)
{
    const qsizetype slash = resolved.lastIndexOf('/');
    return slash <= 0 ? QByteArray() : resolved.left(slash);
}

// Takes components from a stack, so that a link's target can be pushed back and walked like the
// rest of the path. Example: with /p/l linking to ../q/x, "l" is replaced by "..", "q" and "x"
// while `resolved` is still "/p", which leads to "/q/x".
QByteArray resolveLinksBytes(const QByteArray &absolute)
{
    // Components still to walk, the next one last.
    std::vector<QByteArray> pending;
    const QList<QByteArray> parts = absolute.split('/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        pending.push_back(*it);

    QByteArray resolved; // "" stands for "/"; holds no links while `missing` is false
    bool missing = false;
    int hops = 0;
    while (!pending.empty()) {
        const QByteArray part = pending.back();
        pending.pop_back();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            resolved = parentOf(resolved);
            continue;
        }
        const QByteArray candidate = resolved + '/' + part;
        if (missing) {
            resolved = candidate;
            continue;
        }
        struct stat st {};
        if (::lstat(candidate.constData(), &st) != 0) {
            // Nothing here (or not reachable): the rest is a tail still to be created.
            missing = true;
            resolved = candidate;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++hops > kMaxLinkHops) {
            missing = true;
            resolved = candidate;
            continue;
        }
        // st_size is only a hint, since some file systems report 0 for a link. readlink cuts a
        // long target silently, so a length that fills the buffer counts as possibly cut and the
        // target is read again with twice the room.
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
        ssize_t length = ::readlink(candidate.constData(), target.data(), size_t(target.size()));
        while (length >= target.size()) {
            target.resize(target.size() * 2);
            length = ::readlink(candidate.constData(), target.data(), size_t(target.size()));
        }
        if (length < 0) {
            missing = true;
            resolved = candidate;
            continue;
        }
        target.truncate(length);
        const QList<QByteArray> targetParts = target.split('/');
        for (auto it = targetParts.rbegin(); it != targetParts.rend(); ++it)
            pending.push_back(*it);
        // A relative target goes on from the folder that holds the link, which `resolved` still
        // names; an absolute one starts again at the root.
        if (target.startsWith('/'))
            resolved.clear();
    }
    return resolved.isEmpty() ? QByteArray("/") : normalizeBytes(resolved);
}

// Only "~" and "~/..." expand; "~other/x" stays as it is and is later joined to the root like an
// ordinary name.
QString expandTilde(const QString &text)
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

} // namespace

QString normalizePath(const QString &absolute)
{
    return QFile::decodeName(normalizeBytes(QFile::encodeName(absolute)));
}

QString resolveLinks(const QString &absolute)
{
    return QFile::decodeName(resolveLinksBytes(QFile::encodeName(absolute)));
}

QString projectRoot(const QString &workspace)
{
    return resolveLinks(normalizePath(QDir(workspace).absolutePath()));
}

bool isInside(const QString &candidate, const QString &root)
{
    if (candidate == root)
        return true;
    if (root == QLatin1String("/"))
        return false;
    // The slash test keeps "/work/app2" out of "/work/app": the prefix fits, but the character at
    // index 9 is "2".
    return candidate.size() > root.size() && candidate.startsWith(root) && candidate.at(root.size()) == QLatin1Char('/');
}

QString resolvePath(const std::optional<QString> &path, const std::optional<QString> &workspace)
{
    if (!workspace)
        fail(QStringLiteral("No project folder is selected. Ask the user to choose one."));
    const QString root = projectRoot(*workspace);
    const QString trimmed = path.value_or(QString()).trimmed();
    // The file system would see the path only up to a NUL, not the text confined here.
    if (trimmed.contains(QChar(u'\0')))
        fail(QStringLiteral("Path contains a NUL character."));
    const QString expanded = expandTilde(trimmed);

    QString candidate;
    if (trimmed.isEmpty() || trimmed == QLatin1String("."))
        candidate = root;
    else if (expanded.startsWith(QLatin1Char('/')))
        candidate = expanded;
    else
        candidate = root + QLatin1Char('/') + expanded;

    // ".." is applied lexically first; then every link of the existing part is followed.
    const QString resolved = resolveLinks(normalizePath(candidate));
    // Tested after links are followed, so a link inside the project that leads out of it is
    // refused too. With the root "/work/app" and no links involved, "src/../../x" has become
    // "/work/x" by now and fails.
    if (!isInside(resolved, root))
        fail(QStringLiteral("Path is outside the project folder: ") + trimmed);
    return resolved;
}

QString displayPath(const QString &path, const std::optional<QString> &workspace)
{
    if (!workspace)
        return path;
    const QString root = projectRoot(*workspace);
    // Links in `path` are not followed here although those of the root are, so the short form
    // depends on a path that is already resolved, as resolvePath returns it. "/work/app/src/a.cpp"
    // then gives "src/a.cpp".
    const QString normalized = normalizePath(path);
    if (normalized == root)
        return QStringLiteral(".");
    if (isInside(normalized, root))
        return normalized.mid(root.size() + 1);
    return normalized;
}

} // namespace halvern::CodeTools
