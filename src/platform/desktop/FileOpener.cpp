/*
 * Checks and cleans a path, then hands it to the installed opener or, when that is empty, to
 * xdg-open.
 */
#include "platform/desktop/FileOpener.h"

#include <QDir>
#include <QProcess>
#include <QUrl>

namespace halvern {

namespace {

FileOpener::Opener &installed()
{
    static FileOpener::Opener opener;
    return opener;
}

bool openWithXdg(const QString &path)
{
    // Full encoding keeps special characters inside the path: "a #1.txt" ends as "a%20%231.txt".
    // True means only that xdg-open started.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
}

} // namespace

bool FileOpener::open(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    const bool opened = installed() ? installed()(clean) : openWithXdg(clean);
    if (!opened)
        qWarning("Could not open a file with its default application");
    return opened;
}

void FileOpener::install(Opener opener)
{
    installed() = std::move(opener);
}

} // namespace halvern
