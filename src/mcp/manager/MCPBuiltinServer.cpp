// What differs for the built-in server: its script, the Node version check and the Homebrew hint.
#include "mcp/manager/MCPManager.h"

#include <QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace halvern {

std::optional<QString> MCPManager::builtinServerScriptPath() const
{
    const QDir folder(m_deps.builtinServerFolder);
    const QString bundle = folder.filePath(QStringLiteral("DazirodavMCP.bundle"));
    if (!QFileInfo(bundle).isDir())
        return std::nullopt;
    // Whether the script itself exists is left to the launch to find out.
    return QDir(bundle).filePath(QStringLiteral("index.js"));
}

void MCPManager::updateHomebrew(const QString &searchPath)
{
    const bool available = resolveExecutable(QStringLiteral("brew"), searchPath).has_value();
    if (available == m_homebrewAvailable)
        return;
    m_homebrewAvailable = available;
    emit stateChanged();
}

QCoro::Task<std::optional<int>> MCPManager::nodeMajorVersion(QString executable)
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments({ QStringLiteral("-p"), QStringLiteral("process.versions.node.split('.')[0]") });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto coProcess = qCoro(process);
    const bool started = co_await coProcess.start();
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await coProcess.waitForFinished(std::chrono::seconds(5));
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    bool ok = false;
    const int version = text.toInt(&ok, 10);
    if (!ok)
        co_return std::nullopt;
    co_return version;
}

QCoro::Task<std::optional<int>> MCPManager::cachedNodeMajorVersion(QString executable)
{
    // Keyed by the file's time too, so a Node upgraded while the app runs is asked again.
    const QFileInfo file(executable);
    const QString key = file.canonicalFilePath() + u'@' + QString::number(file.lastModified().toMSecsSinceEpoch());
    if (m_nodeVersions.contains(key))
        co_return m_nodeVersions.value(key);
    const QPointer<MCPManager> self(this);
    const std::optional<int> version = co_await nodeMajorVersion(executable);
    if (self)
        m_nodeVersions.insert(key, version);
    co_return version;
}

} // namespace halvern
