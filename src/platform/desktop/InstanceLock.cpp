#include "platform/desktop/InstanceLock.h"

#include "platform/async/WorkerPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QThreadPool>

#include <mutex>
#include <vector>

#include <cerrno>
#include <csignal>

namespace halvern {

namespace {

bool processRuns(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

std::mutex heldMutex;

std::vector<std::shared_ptr<InstanceLock>> &heldUntilExit()
{
    static std::vector<std::shared_ptr<InstanceLock>> held;
    return held;
}

// Run as the application object ends. The pool's own wait may come before or after this one
// (post routines run newest first), so it waits for the app's work itself.
void releaseAfterWorkers()
{
    workerPool().waitForDone();
    // Let go as `held` ends, outside the mutex.
    std::vector<std::shared_ptr<InstanceLock>> held;
    {
        std::lock_guard lock(heldMutex);
        held.swap(heldUntilExit());
    }
}

} // namespace

void InstanceLock::holdUntilWorkersEnd(std::shared_ptr<InstanceLock> lock)
{
    if (!QCoreApplication::instance())
        return;
    static const bool releases = (qAddPostRoutine(releaseAfterWorkers), true);
    Q_UNUSED(releases);
    std::lock_guard guard(heldMutex);
    heldUntilExit().push_back(std::move(lock));
}

InstanceLock::InstanceLock(const QString &folder) : m_folder(folder) {}

InstanceLock::~InstanceLock()
{
    if (!isHeld())
        return;
    if (!m_companion.isEmpty())
        QFile::remove(m_companion);
    m_lock->unlock();
}

QString InstanceLock::lockPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("single-instance.lock"));
}

bool InstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

void InstanceLock::removeWithLock(const QString &path)
{
    m_companion = path;
}

LaunchOutcome InstanceLock::take()
{
    if (isHeld())
        return {LaunchOutcome::claimed};
    LaunchOutcome refused{LaunchOutcome::notWritable};
    refused.folder = m_folder;
    if (!QDir().mkpath(m_folder))
        return refused;
    m_lock = std::make_unique<QLockFile>(lockPath(m_folder));
    // Held by a process that has ended: stale, and taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return {LaunchOutcome::claimed};
    // A lock file that cannot be made (no permission, a read-only or full disk).
    if (m_lock->error() != QLockFile::LockFailedError)
        return refused;
    qint64 pid = 0;
    QString host;
    if (!m_lock->getLockInfo(&pid, &host, nullptr))
        return {LaunchOutcome::noAnswer}; // let go a moment ago, or being written: asked again
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        LaunchOutcome elsewhere{LaunchOutcome::heldElsewhere};
        elsewhere.host = host;
        elsewhere.lockPath = m_lock->fileName();
        return elsewhere;
    }
    // Stale, yet not removed: the folder cannot be written.
    if (!processRuns(pid))
        return refused;
    return {LaunchOutcome::noAnswer};
}

} // namespace halvern
