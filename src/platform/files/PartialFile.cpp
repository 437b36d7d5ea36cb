#include "platform/files/PartialFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace halvern {

namespace {

// Set as the program loads: a leftover of an earlier run was last written before it.
const QDateTime processStart = QDateTime::currentDateTimeUtc();

} // namespace

PartialFile::PartialFile(const QString &folder) : m_file(QDir(folder).filePath(partialFileName())) {}

PartialFile::~PartialFile()
{
    if (m_created && !m_kept) {
        m_file.close();
        QFile::remove(m_file.fileName());
    }
}

bool PartialFile::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    m_created = true;
    m_lock = HeldFileLock::take(m_file.fileName());
    return m_lock != nullptr;
}

std::shared_ptr<HeldFileLock> PartialFile::keep()
{
    m_kept = true;
    return std::move(m_lock);
}

QString partialFileName()
{
    return QStringLiteral(".download-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".part");
}

bool isPartialFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.download-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.part$"));
    return pattern.match(name).hasMatch();
}

void sweepPartialFiles(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QStringList candidates = dir.entryList({QStringLiteral(".download-*.part")},
                                                 QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : candidates) {
        if (!isPartialFileName(name))
            continue; // not a name this program gives its files
        const QString path = dir.filePath(name);
        if (QFileInfo(path).lastModified().toUTC() >= processStart)
            continue; // this run's own, still on its way
        // A file another process still writes is locked by it (a link is never locked).
        const std::shared_ptr<HeldFileLock> lock = HeldFileLock::take(path);
        if (!lock)
            continue;
        QFile::remove(path);
    }
}

} // namespace halvern
