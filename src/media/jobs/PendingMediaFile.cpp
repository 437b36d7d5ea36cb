#include "media/jobs/PendingMediaFile.h"

#include "platform/files/HeldFileLock.h"
#include "platform/files/SafeFileName.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace halvern {

namespace {

const QString pendingPrefix = QStringLiteral(".pending-");
// Set as the program loads: a leftover of an earlier run was last written before it.
const QDateTime processStart = QDateTime::currentDateTimeUtc();

// The final name a pending file of ours waits for ("<UUID>.<extension>"); empty for any other
// name, such as a user's own ".pending-notes.txt".
QString finalNameOfPending(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.pending-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.[a-z0-9]{1,8})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString pendingMediaName(const QString &finalName)
{
    return pendingPrefix + finalName;
}

bool commitPendingMediaFile(const QString &folder, const QString &finalName)
{
    const QDir dir(folder);
    const QString pending = dir.filePath(pendingMediaName(finalName));
    if (moveWithoutReplacing(pending, dir.filePath(finalName)))
        return true;
    QFile::remove(pending);
    return false;
}

void discardPendingMediaFile(const QString &folder, const QString &finalName)
{
    QFile::remove(QDir(folder).filePath(pendingMediaName(finalName)));
}

namespace {
QSet<QString> &sweptFolders()
{
    static QSet<QString> swept;
    return swept;
}
} // namespace

void detail::forgetPendingSweeps()
{
    sweptFolders().clear();
}

void sweepPendingMediaFiles(const QString &folder, const std::function<bool(const QString &)> &isRecorded)
{
    QSet<QString> &swept = sweptFolders();
    if (folder.isEmpty() || swept.contains(folder))
        return;
    swept.insert(folder);
    const QDir dir(folder);
    // Only names that begin as ours are listed: the folder holds the whole media library.
    const QStringList leftovers =
        dir.entryList({pendingPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : leftovers) {
        const QString finalName = finalNameOfPending(name);
        if (finalName.isEmpty())
            continue; // not a name this program gives its files
        const QString path = dir.filePath(name);
        if (QFileInfo(path).lastModified().toUTC() >= processStart)
            continue; // this run's own result, waiting for its record
        // A file another process waits to name is locked by it.
        const std::shared_ptr<HeldFileLock> lock = HeldFileLock::take(path);
        if (!lock)
            continue;
        if (isRecorded(finalName) && commitPendingMediaFile(folder, finalName))
            continue;
        QFile::remove(path);
    }
}

} // namespace halvern
