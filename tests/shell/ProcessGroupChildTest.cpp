#include "ShellFixture.h"
#include "TestRegistry.h"

#include "agent/core/AgentToolError.h"
#include "agent/shell/OutputCollector.h"
#include "agent/shell/OutputPipe.h"
#include "agent/shell/ProcessGroupChild.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;

namespace {
// One child of /bin/sh -c with its output collected; its group is ended at the end.
struct Run {
    explicit Run(const QString &script, const QString &directory = QString())
    {
        pipe = OutputPipe::create();
        pipe->startReading(OutputCollector::handlerFor(collector));
        ChildLaunch launch;
        launch.executable = QStringLiteral("/bin/sh");
        launch.arguments = QStringList{QStringLiteral("-c"), script};
        launch.environment = QProcessEnvironment::systemEnvironment();
        launch.directory = directory;
        launch.outputFd = pipe->writeFd();
        child = ProcessGroupChild::spawn(launch);
        pipe->closeWriteEnd();
    }
    ~Run()
    {
        if (child)
            ::kill(-child->pid(), SIGKILL);
    }
    std::optional<int> waitForExit(int timeoutMs = 5000)
    {
        [[maybe_unused]] const bool exited = QTest::qWaitFor([&] { return child->pollExit().has_value(); }, timeoutMs);
        return child->pollExit();
    }

    std::shared_ptr<OutputCollector> collector = std::make_shared<OutputCollector>();
    std::shared_ptr<OutputPipe> pipe;
    std::shared_ptr<ProcessGroupChild> child;
};
} // namespace

class ProcessGroupChildTest : public QObject {
    Q_OBJECT
private slots:
    void reportsExitStatus_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::newRow("exit 0") << "exit 0" << 0;
        QTest::newRow("exit 3") << "exit 3" << 3;
        QTest::newRow("exit 255") << "exit 255" << 255;
        QTest::newRow("SIGTERM") << "kill -TERM $$" << 143;
        QTest::newRow("SIGKILL") << "kill -KILL $$" << 137;
    }
    void reportsExitStatus()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        Run run(script);
        QCOMPARE(run.waitForExit(), std::optional<int>(status));
    }

    void failsToStart_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing program") << "/nonexistent/program" << QString()
                                         << "Cannot start /nonexistent/program: No such file or directory";
        QTest::newRow("missing folder") << "/bin/sh" << "/nonexistent/folder"
                                        << "Cannot start /bin/sh: /nonexistent/folder: No such file or directory";
        QTest::newRow("not a program") << "/dev/null" << QString() << "Cannot start /dev/null: Permission denied";
    }
    void failsToStart()
    {
        QFETCH(QString, executable);
        QFETCH(QString, directory);
        QFETCH(QString, message);
        auto pipe = OutputPipe::create();
        ChildLaunch launch;
        launch.executable = executable;
        launch.directory = directory;
        launch.environment = QProcessEnvironment::systemEnvironment();
        launch.outputFd = pipe->writeFd();
        try {
            ProcessGroupChild::spawn(launch);
            QFAIL("started");
        } catch (const AgentToolError &error) {
            QCOMPARE(error.message, message);
        }
    }

    // Own session and group, no inherited descriptors, no ignored or blocked signals, input
    // from the null device, working directory as asked, stdout and stderr on one pipe.
    void childStartsClean()
    {
        // What the child must not inherit from its parent: a descriptor opened without
        // close-on-exec, an ignored and a blocked signal.
        const QString leakPath = QDir::temp().filePath(QStringLiteral("halvern-leak-%1").arg(::getpid()));
        const int leaked = ::open(QFile::encodeName(leakPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(leaked >= 3);
        const auto closeLeak = qScopeGuard([&] {
            ::close(leaked);
            QFile::remove(leakPath);
        });
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        sigset_t blocked, old;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, &old);
        const QString folder = QDir::tempPath();
        Run run(QStringLiteral("echo out; pwd >&2; exec sleep 30"), folder);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        std::signal(SIGPIPE, previous);

        const QByteArray expected = "out\n" + QFile::encodeName(folder) + '\n';
        QVERIFY(QTest::qWaitFor([&] {
            const std::lock_guard guard(run.collector->lock);
            return run.collector->snapshot().head == expected;
        }, 5000));

        const QString proc = QStringLiteral("/proc/%1/").arg(run.child->pid());
        // The shell keeps copies of descriptors around its redirections; look once sleep runs.
        QVERIFY(QTest::qWaitFor([&] {
            QFile name(proc + QStringLiteral("comm"));
            return name.open(QIODevice::ReadOnly) && name.readAll() == "sleep\n";
        }, 5000));
        // The kernel names the new program before it closes the close-on-exec descriptors of the
        // old one, and a runtime may open descriptors of its own, so judge by what they point
        // at: the standard three, and nothing the parent held.
        const auto targets = [&] {
            QStringList found;
            const QStringList names = QDir(proc + QStringLiteral("fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &name : names)
                found << name + QStringLiteral(" -> ") + QFile::symLinkTarget(proc + QStringLiteral("fd/") + name);
            return found;
        };
        const auto inherited = [&] {
            const QString parentTarget = QFileInfo(leakPath).canonicalFilePath();
            for (const QString &entry : targets())
                if (entry.endsWith(QStringLiteral(" -> ") + parentTarget))
                    return true;
            return false;
        };
        (void)QTest::qWaitFor([&] { return !inherited() && targets().size() == 3; }, 2000);
        QVERIFY2(!inherited(), qPrintable(targets().join(QStringLiteral("; "))));
        const QStringList names = QDir(proc + QStringLiteral("fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const char *standard : {"0", "1", "2"})
            QVERIFY2(names.contains(QLatin1String(standard)), qPrintable(targets().join(QStringLiteral("; "))));
        if (names.size() > 3)
            qInfo("descriptors the child opened itself: %s", qPrintable(targets().join(QStringLiteral("; "))));
        QCOMPARE(QFile::symLinkTarget(proc + QStringLiteral("fd/0")), QStringLiteral("/dev/null"));
        QFile stat(proc + QStringLiteral("stat"));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = stat.readAll().split(' ');
        const QByteArray id = QByteArray::number(run.child->pid());
        QCOMPARE(fields.value(4), id); // process group
        QCOMPARE(fields.value(5), id); // session
        QFile status(proc + QStringLiteral("status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray statusText = status.readAll();
        QVERIFY2(statusText.contains("SigBlk:\t0000000000000000\n"), statusText.constData());
        // Signals 32 and 33 belong to the C library, which keeps them ignored; 1-31 must be default.
        const qsizetype at = statusText.indexOf("SigIgn:\t");
        QVERIFY(at >= 0);
        const qulonglong ignored = statusText.mid(at + 8, 16).toULongLong(nullptr, 16);
        QVERIFY2((ignored & 0x7fffffffULL) == 0, statusText.constData());
    }

    void terminationEndsTheWholeGroup()
    {
        Run run(QStringLiteral("sleep 30 & sleep 30 & wait"));
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        auto ending = run.child->terminateGroup();
        await(ending);
        // Well before the 2 s after which SIGKILL would follow: SIGTERM alone ended it.
        QVERIFY2(clock.elapsed() < 1900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(run.child->isGroupGone());
        // The keeper reports the status once it has swept the process table, which a loaded
        // machine can delay past the ending's last wait.
        QTRY_COMPARE_WITH_TIMEOUT(run.child->pollExit(), std::optional<int>(143), 5000);
    }

    // SIGKILL follows 2 s after SIGTERM when the group ignores it.
    void groupIgnoringTermIsKilled()
    {
        // Signalled before the shell reached its trap, the group would end by SIGTERM alone; a
        // busy machine can take longer than any fixed wait to get there.
        Run run(QStringLiteral("trap '' TERM; echo ready; sleep 30; sleep 30"));
        QVERIFY(QTest::qWaitFor([&] {
            const std::lock_guard guard(run.collector->lock);
            return run.collector->snapshot().head == "ready\n";
        }, 10000));
        QElapsedTimer clock;
        clock.start();
        auto ending = run.child->terminateGroup();
        await(ending);
        const qint64 took = clock.elapsed();
        // Not before the grace time; the upper bound only shows the kill came (a loaded machine
        // delays the timer).
        QVERIFY2(took >= 1900 && took < 8000, qPrintable(QString::number(took)));
        QVERIFY(run.child->isGroupGone());
        QTRY_COMPARE_WITH_TIMEOUT(run.child->pollExit(), std::optional<int>(137), 5000);
    }

    // A dropped child takes the processes it sent out of its group with it.
    void droppedChildEndsItsDetachedDescendants()
    {
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        pid_t detached = 0;
        {
            Run run(QStringLiteral("sh -c 'setsid sleep 30 >/dev/null 2>&1 & echo $! > \"%1\"'; sleep 30").arg(pids));
            QVERIFY(QTest::qWaitFor([&] {
                QFile f(pids);
                return f.open(QIODevice::ReadOnly) && (detached = f.readAll().trimmed().toInt()) > 1;
            }, 5000));
            QVERIFY(::kill(detached, 0) == 0);
            run.child.reset();
        }
        const auto ended = qScopeGuard([&] { ::kill(-detached, SIGKILL); });
        QVERIFY(QTest::qWaitFor([&] { return ProcessGroups::isGone(detached) && ::kill(detached, 0) != 0; }, 3000));
    }

    void droppedChildIsKilledAndReaped()
    {
        pid_t pid = 0;
        {
            Run run(QStringLiteral("sleep 30"));
            pid = run.child->pid();
            run.child.reset();
        }
        QVERIFY(QTest::qWaitFor([&] { return ::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0; }, 3000));
    }
};

HALVERN_TEST(ProcessGroupChildTest)

#include "ProcessGroupChildTest.moc"
