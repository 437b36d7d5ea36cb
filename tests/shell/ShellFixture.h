#pragma once

#include "Await.h"
#include "agent/shell/ProcessGroupChild.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace halvern::test {

// The process groups the commands of one test start: each command (or fake shell) appends
// its $$ to the file named by HALVERN_TEST_GROUPS; the test ends them all by group.
class ProcessGroups {
public:
    ProcessGroups()
    {
        QVERIFY(m_dir.isValid());
        qputenv("HALVERN_TEST_GROUPS", QFile::encodeName(file()));
    }
    ~ProcessGroups()
    {
        endAll();
        qunsetenv("HALVERN_TEST_GROUPS");
    }
    ProcessGroups(const ProcessGroups &) = delete;
    ProcessGroups &operator=(const ProcessGroups &) = delete;

    QString file() const { return m_dir.path() + QStringLiteral("/groups"); }
    // Put in front of a command line so the group of its shell is recorded.
    static QString prefix() { return QStringLiteral("echo $$ >> \"$HALVERN_TEST_GROUPS\"; "); }

    QList<pid_t> groups() const
    {
        QList<pid_t> found;
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : f.readAll().split('\n')) {
            bool ok = false;
            const int id = line.trimmed().toInt(&ok);
            if (ok && id > 1)
                found << pid_t(id);
        }
        return found;
    }
    bool waitForGroups(int count, int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([&] { return groups().size() >= count; }, timeoutMs);
    }
    static bool isGone(pid_t group) { return halvern::processGroupIsGone(group); }
    bool allGone() const
    {
        for (pid_t group : groups()) {
            if (!isGone(group))
                return false;
        }
        return true;
    }
    void endAll() const
    {
        for (pid_t group : groups())
            ::kill(-group, SIGKILL);
    }

private:
    QTemporaryDir m_dir;
};

// An executable script in a temporary folder.
class Script {
public:
    explicit Script(const QByteArray &body)
    {
        QVERIFY(m_dir.isValid());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0755) == 0);
    }
    QString path() const { return m_dir.path() + QStringLiteral("/shell"); }

private:
    QTemporaryDir m_dir;
};

} // namespace halvern::test
