#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace halvern::test {

// A store file held by another process under an exclusive lock, for as long as this object
// lives; the process ends with it.
class LockedStore {
public:
    explicit LockedStore(const QString &path)
    {
        // The helper program is built beside the test executable.
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/store_lock_holder"), {path});
        m_held = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000)
            && m_process.readLine().trimmed() == "locked";
    }
    ~LockedStore()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    LockedStore(const LockedStore &) = delete;
    LockedStore &operator=(const LockedStore &) = delete;

    bool isHeld() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace halvern::test
