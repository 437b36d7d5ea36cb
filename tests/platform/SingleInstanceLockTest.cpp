#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace halvern;

namespace {

// File access as user nobody on this thread while it lasts, so that a test run as root (who
// may write anywhere) meets a read-only folder as a user does. Nothing changes for another user.
class FileAccessAsNobody {
public:
    FileAccessAsNobody()
        : m_root(::geteuid() == 0)
    {
        if (m_root) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~FileAccessAsNobody()
    {
        if (m_root) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

private:
    bool m_root;
};

} // namespace

// A lock the launch cannot take says why: the folder cannot be written, or a process on another
// machine holds it. Only a process of this machine that holds it is another running instance.
class SingleInstanceLockTest : public QObject {
    Q_OBJECT

private slots:
    void lockFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("folderIs");
        QTest::addColumn<int>("kind");
        QTest::newRow("read-only") << "read-only" << int(LaunchOutcome::notWritable);
        QTest::newRow("below a file") << "below a file" << int(LaunchOutcome::notWritable);
        QTest::newRow("held by another machine") << "held elsewhere" << int(LaunchOutcome::heldElsewhere);
        QTest::newRow("held by an instance here") << "held here" << int(LaunchOutcome::noAnswer);
    }
    void lockFailureSaysWhy()
    {
        QFETCH(QString, folderIs);
        QFETCH(int, kind);
        QTemporaryDir root;
        // Open to the user nobody up to the data folder, so that only the folder's own mode counts.
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                       | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        QString folder = root.filePath(QStringLiteral("HalvernAI"));
        const QString lockPath = folder + QStringLiteral("/single-instance.lock");
        const QString host = QStringLiteral("studio-%1.example").arg(QSysInfo::machineHostName());
        SingleInstance running(folder);
        if (folderIs == u"read-only") {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        } else if (folderIs == u"below a file") {
            QFile file(root.filePath(QStringLiteral("file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            folder = file.fileName() + QStringLiteral("/HalvernAI");
        } else if (folderIs == u"held elsewhere") {
            // As Qt's lock writes it on the other machine: process, program, host, machine and boot ids.
            QVERIFY(QDir().mkpath(folder));
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nhalvern-ai\n" + host.toUtf8() + "\n0123456789abcdef0123456789abcdef\nboot\n");
        } else {
            QVERIFY(running.claim().isInstance());
        }

        LaunchOutcome outcome;
        {
            FileAccessAsNobody asNobody;
            outcome = SingleInstance(folder).claim();
        }
        QCOMPARE(int(outcome.kind), kind);
        const QString said = outcome.localizedDescription();
        if (kind == LaunchOutcome::notWritable)
            QVERIFY2(said.contains(folder), qPrintable(said));
        if (kind == LaunchOutcome::heldElsewhere) {
            QVERIFY2(said.contains(host) && said.contains(lockPath), qPrintable(said));
            // Left as it was: only the user knows that nothing runs there any more.
            QVERIFY(QFile::exists(lockPath));
        }
    }
};

HALVERN_TEST(SingleInstanceLockTest)

#include "SingleInstanceLockTest.moc"
