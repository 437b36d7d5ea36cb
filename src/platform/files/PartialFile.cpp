#include "platform/files/PartialFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

namespace halvern {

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

} // namespace halvern
