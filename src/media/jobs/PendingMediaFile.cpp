#include "media/jobs/PendingMediaFile.h"

#include "platform/files/SafeFileName.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace halvern {

namespace {

const QString pendingPrefix = QStringLiteral(".pending-");
// What a download streams into before it is complete (see the generation client).
const QString partialPrefix = QStringLiteral(".download-");
// Set as the program loads: a leftover of an earlier run was last written before it.
const QDateTime processStart = QDateTime::currentDateTimeUtc();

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
    const QStringList leftovers = dir.entryList({pendingPrefix + QLatin1Char('*'), partialPrefix + QLatin1Char('*')},
                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers) {
        if (QFileInfo(dir.filePath(name)).lastModified().toUTC() >= processStart)
            continue; // this run's own download, still on its way
        if (name.startsWith(pendingPrefix)) {
            const QString finalName = name.mid(pendingPrefix.size());
            if (!finalName.isEmpty() && isRecorded(finalName) && commitPendingMediaFile(folder, finalName))
                continue;
        }
        QFile::remove(dir.filePath(name));
    }
}

} // namespace halvern
