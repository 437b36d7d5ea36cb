#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

namespace {

// A process of the helper (SingleInstanceHelper.cpp) whose output is kept as it comes.
class Helper {
public:
    explicit Helper(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(HALVERN_SINGLE_INSTANCE_HELPER), arguments);
    }
    // Ended by its id if it is still running.
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    void tell(const QByteArray &line) { m_process.write(line + '\n'); }
    // Whether the helper has said `line` on its output (or `text` in its log) within `timeoutMs`.
    bool said(const QByteArray &line, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return output().split('\n').contains(line); }, timeoutMs);
    }
    bool logged(const QByteArray &text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_process.readAllStandardError();
                return m_log.contains(text);
            },
            timeoutMs);
    }
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    bool ended(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs)
               && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_log;
};

} // namespace

// A launch while the running instance quits: it is not handed over to the process that is
// ending, waits until that one has let go of the folder (after its background work has
// finished), and then is the running instance itself.
class SingleInstanceQuitTest : public QObject {
    Q_OBJECT

private slots:
    void launchDuringAQuitBecomesTheInstance()
    {
        QTemporaryDir data;
        QTemporaryDir gates;
        const QString workersMayEnd = gates.filePath(QStringLiteral("workers may end"));
        Helper first({QStringLiteral("serve"), data.path(), workersMayEnd});
        QVERIFY(first.started());
        QVERIFY(first.said("claimed"));
        first.tell("quit");
        QVERIFY(first.said("quitting"));

        Helper second({QStringLiteral("launch"), data.path()});
        QVERIFY(second.started());
        QVERIFY2(first.logged("A later launch waits until this instance has ended."), second.output().constData());
        first.tell("end");
        QVERIFY(first.said("instance gone"));
        // The first one's background work still runs, and so its lock is held.
        QCOMPARE(int(SingleInstance(data.path()).claim().kind), int(LaunchOutcome::noAnswer));
        QVERIFY2(!second.output().contains("claimed"), second.output().constData());

        QFile gate(workersMayEnd);
        QVERIFY(gate.open(QIODevice::WriteOnly));
        QVERIFY(first.ended());
        QVERIFY(second.ended(40000));
        QCOMPARE(second.output(), QByteArray("claimed\n"));
    }
};

HALVERN_TEST(SingleInstanceQuitTest)

#include "SingleInstanceQuitTest.moc"
