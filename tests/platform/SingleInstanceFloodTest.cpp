#include "SingleInstanceTestSupport.h"
#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"
#include "platform/log/LogCapture.h"

#include <QDir>
#include <QFuture>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/resource.h>

using namespace halvern;
using namespace halvern::test;

namespace {

const QByteArray handOverLine = QByteArrayLiteral("[\"halvern-ai\",\"--new\"]\n");

// Limits short enough for a test; the instance's own are seconds.
SingleInstance::Limits quickLimits()
{
    SingleInstance::Limits limits;
    limits.lineTimeoutMs = 50;
    limits.maxConnections = 8;
    limits.acceptRetryMs = 50;
    return limits;
}

QFuture<LaunchOutcome> handOverLater(const QString &folder, int timeoutMs = 10000)
{
    return QtConcurrent::run([folder, timeoutMs] {
        return SingleInstance(folder).handOver({QStringLiteral("halvern-ai"), QStringLiteral("--new")}, timeoutMs);
    });
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// The soft limit on open files set for a while.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        set(soft);
    }
    ~ScopedFileLimit() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    const rlimit &old() const { return m_old; }

private:
    void set(rlim_t soft)
    {
        rlimit lowered = m_old;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    rlimit m_old{};
};

} // namespace

// Connections that never hand anything over (a stuck or hostile process of the user's own) do
// not stop later launches: each is dropped when its line has not come in time, only a few are
// read at once, and a connection the system cannot take now is taken later.
class SingleInstanceFloodTest : public QObject {
    Q_OBJECT

private slots:
    // More idle connections than the process may hold descriptors: a hand-over in the middle of
    // them is taken, and so is one after they are gone.
    void idleConnectionsDoNotStopHandOvers()
    {
        QTemporaryDir data;
        SingleInstance running(data.path(), quickLimits());
        QVERIFY(running.claim().isInstance());
        QSignalSpy activated(&running, &SingleInstance::activated);
        const sockaddr_un address = socketAddress(SingleInstance::socketPath(data.path()));

        // Room for a few dozen more descriptors, and more idle connections than that.
        const int baseline = openDescriptors();
        ScopedFileLimit limit(rlim_t(baseline + 64));
        const rlimit childLimit = limit.old();
        ForkedProcess idler(ForkedProcess::As::thisUser, [&address, &childLimit](int toTest) {
            ::setrlimit(RLIMIT_NOFILE, &childLimit);
            // Connects while the instance's queue takes them, until it refuses (it stopped
            // listening) or a cap that only a hang reaches.
            const time_t start = ::time(nullptr);
            int connected = 0;
            int fd = -1;
            while (connected < 120) {
                if (fd < 0)
                    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                    ++connected;
                    fd = -1;
                } else if (errno != EAGAIN) {
                    break;
                }
                if (::time(nullptr) - start > 20)
                    break;
                ::usleep(1000);
            }
            char line[16];
            const int size = std::snprintf(line, sizeof line, "%d\n", connected);
            writeAll(toTest, line, size_t(size));
            ::pause();
        });
        QVERIFY(idler.started());
        // The instance's descriptors are counted all along: it holds a few connections at a time,
        // not one descriptor for each.
        int mostOpen = 0;
        const auto count = [&] { mostOpen = qMax(mostOpen, openDescriptors()); };
        QByteArray connected;
        QTRY_VERIFY_WITH_TIMEOUT((count(), idler.read(&connected, 0, true)), 30000);
        qInfo("%d idle connections", connected.trimmed().toInt());

        QFuture<LaunchOutcome> later = handOverLater(data.path());
        QTRY_VERIFY_WITH_TIMEOUT((count(), later.isFinished()), 15000);
        QCOMPARE(int(later.result().kind), int(LaunchOutcome::handedOver));
        QCOMPARE(activated.size(), 1);
        qInfo("at most %d more descriptors", mostOpen - baseline);
        QVERIFY2(mostOpen <= baseline + quickLimits().maxConnections + 16, qPrintable(QString::number(mostOpen - baseline)));

        idler.end();
        QFuture<LaunchOutcome> afterwards = handOverLater(data.path());
        QTRY_VERIFY_WITH_TIMEOUT(afterwards.isFinished(), 15000);
        QCOMPARE(int(afterwards.result().kind), int(LaunchOutcome::handedOver));
    }

    // A connection that sends no whole line is closed once its time has passed.
    void silentConnectionIsDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of a line") << handOverLine.left(8);
    }
    void silentConnectionIsDropped()
    {
        QFETCH(QByteArray, sent);
        QTemporaryDir data;
        SingleInstance running(data.path(), quickLimits());
        QVERIFY(running.claim().isInstance());
        QSignalSpy activated(&running, &SingleInstance::activated);
        QLocalSocket silent;
        silent.connectToServer(SingleInstance::socketPath(data.path()));
        QVERIFY(silent.waitForConnected(5000));
        silent.write(sent);
        silent.flush();
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(silent.readAll(), QByteArray());
        QCOMPARE(activated.size(), 0);
    }

    // Out of descriptors when a launch connects: its connection waits, and is taken once there
    // are descriptors again; the instance goes on listening.
    void listensAgainAfterAcceptError()
    {
        QTemporaryDir data;
        SingleInstance running(data.path(), quickLimits());
        QVERIFY(running.claim().isInstance());
        QSignalSpy activated(&running, &SingleInstance::activated);
        const sockaddr_un address = socketAddress(SingleInstance::socketPath(data.path()));
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(client >= 0);
        const auto closeClient = qScopeGuard([client] { ::close(client); });

        LogCapture log;
        {
            // No descriptor is free below the limit, so the instance cannot take a connection.
            const int lowestFree = ::dup(0);
            ::close(lowestFree);
            ScopedFileLimit limit{rlim_t(lowestFree)};
            QVERIFY(::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
            writeAll(client, handOverLine.constData(), size_t(handOverLine.size()));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const LogCapture::Line &line : log.lines())
                        if (line.message.startsWith(QStringLiteral("The hand-over socket could not take a connection")))
                            return true;
                    return false;
                },
                5000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 5000);
        char reply[8] = {};
        QCOMPARE(::read(client, reply, sizeof reply), ssize_t(3));
        QCOMPARE(QByteArray(reply), QByteArray("ok\n"));

        QFuture<LaunchOutcome> later = handOverLater(data.path());
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QCOMPARE(int(later.result().kind), int(LaunchOutcome::handedOver));
    }
};

HALVERN_TEST(SingleInstanceFloodTest)

#include "SingleInstanceFloodTest.moc"
