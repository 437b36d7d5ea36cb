#include "TestRegistry.h"

#include "MainThreadBlocks.h"

#include <QTest>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvern;

namespace {

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A process whose main thread sleeps, spins `blockMs` without a system call, and sleeps again,
// as an event loop does around one long piece of work.
pid_t blockingChild(int blockMs)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::usleep(150'000);
    const qint64 end = nowNs() + qint64(blockMs) * 1'000'000;
    volatile qint64 spins = 0;
    while (nowNs() < end)
        spins = spins + 1;
    ::usleep(150'000);
    ::_exit(0);
}

} // namespace

// The block meter reads a known block as about what it was, short and long alike: the
// scheduler's CPU time it read before saw a 100 ms spin as 6 ms.
class MainThreadBlocksTest : public QObject {
    Q_OBJECT
private slots:
    void knownBlocksReadAsTheyWere_data()
    {
        QTest::addColumn<int>("blockMs");
        for (const int ms : {8, 20, 30, 100})
            QTest::addRow("%d ms", ms) << ms;
    }
    void knownBlocksReadAsTheyWere()
    {
        QFETCH(int, blockMs);
        const pid_t child = blockingChild(blockMs);
        QVERIFY(child > 0);
        double longest = 0;
        {
            bench::MainThreadBlocks blocks(child);
            int status = 0;
            ::waitpid(child, &status, 0);
            longest = blocks.stop();
        }
        // A loaded machine may take the spinning process off its processor for a while, which
        // lengthens the block as the user would meet it; it never shortens it much.
        QVERIFY2(longest >= blockMs * 0.8 && longest <= blockMs + 60,
                 qPrintable(QStringLiteral("a %1 ms block read as %2 ms").arg(blockMs).arg(longest, 0, 'f', 1)));
    }
};

HALVERN_TEST(MainThreadBlocksTest)
#include "MainThreadBlocksTest.moc"
