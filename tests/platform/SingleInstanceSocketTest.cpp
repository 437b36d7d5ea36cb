#include "SingleInstanceTestSupport.h"
#include "TestRegistry.h"

#include "platform/desktop/SingleInstance.h"

#include <QFileInfo>
#include <QFuture>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;

namespace {

// A folder as /tmp is: every user may add to it, and remove only what is theirs.
bool makeShared(const QTemporaryDir &folder)
{
    return ::chmod(QFile::encodeName(folder.path()).constData(), 01777) == 0;
}

QString candidate(const QString &base, int n)
{
    return QStringLiteral("%1/halvern-%2-%3").arg(base).arg(::geteuid()).arg(n);
}

} // namespace

// The hand-over socket lives in a folder only the user can enter, and either side talks only
// to a process of the same user: another local user can neither take the socket nor be handed a
// launch's arguments.
class SingleInstanceSocketTest : public QObject {
    Q_OBJECT

private slots:
    // Whatever sits at the first name (another user's folder, a link, a file, a folder others may
    // enter) is passed over and left as it is; the socket goes to a folder of the user's own.
    void socketFolderIsTheUsersAlone_data()
    {
        QTest::addColumn<QString>("atFirstName");
        QTest::addColumn<int>("used");
        QTest::newRow("nothing") << "nothing" << 0;
        QTest::newRow("a folder others may enter") << "open folder" << 1;
        QTest::newRow("another user's folder") << "foreign folder" << 1;
        QTest::newRow("a link to a folder of ours") << "link" << 1;
        QTest::newRow("a file") << "file" << 1;
    }
    void socketFolderIsTheUsersAlone()
    {
        QFETCH(QString, atFirstName);
        QFETCH(int, used);
        QTemporaryDir base;
        QTemporaryDir ours;
        QVERIFY(makeShared(base));
        SocketsBelow sockets(base.path());
        const QByteArray first = QFile::encodeName(candidate(base.path(), 0));
        if (atFirstName == u"open folder") {
            QVERIFY(::mkdir(first.constData(), 0700) == 0 && ::chmod(first.constData(), 0755) == 0);
        } else if (atFirstName == u"foreign folder") {
            if (::geteuid() != 0)
                QSKIP("only root can make a folder of another user's");
            QVERIFY(::mkdir(first.constData(), 0700) == 0 && ::chown(first.constData(), nobody, nobody) == 0);
        } else if (atFirstName == u"link") {
            QVERIFY(::chmod(QFile::encodeName(ours.path()).constData(), 0700) == 0);
            QVERIFY(QFile::link(ours.path(), candidate(base.path(), 0)));
        } else if (atFirstName == u"file") {
            QFile file(candidate(base.path(), 0));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        struct stat before {};
        ::lstat(first.constData(), &before);

        QTemporaryDir data;
        SingleInstance running(data.path());
        QVERIFY(running.claim().isInstance());
        const QString path = SingleInstance::socketPath(data.path());
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(folder, candidate(base.path(), used));
        struct stat status {};
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &status) == 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        QVERIFY(QFileInfo::exists(path));
        if (used != 0) {
            struct stat after {};
            QVERIFY(::lstat(first.constData(), &after) == 0);
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_uid, before.st_uid);
        }
    }

    // A process of another user that reaches the socket anyway (the folder opened to it) is
    // answered nothing, and its arguments reach nobody.
    void peerOfAnotherUserIsNotAnswered()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        QTemporaryDir base;
        QVERIFY(makeShared(base));
        SocketsBelow sockets(base.path());
        QTemporaryDir data;
        SingleInstance running(data.path());
        QVERIFY(running.claim().isInstance());
        QSignalSpy activated(&running, &SingleInstance::activated);
        const QString path = SingleInstance::socketPath(data.path());
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);

        const sockaddr_un address = socketAddress(path);
        ForkedProcess intruder(ForkedProcess::As::nobody, [&address](int toTest) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                writeAll(toTest, "no connection", 13);
                return;
            }
            static const char line[] = "[\"halvern-ai\",\"--from-nobody\"]\n";
            writeAll(fd, line, sizeof line - 1);
            char reply[64];
            ssize_t got;
            while ((got = ::read(fd, reply, sizeof reply)) > 0)
                writeAll(toTest, reply, size_t(got));
        });
        QVERIFY(intruder.started());
        QByteArray reply;
        QVERIFY(intruder.read(&reply));
        QCOMPARE(reply, QByteArray());
        QCOMPARE(activated.size(), 0);
    }

    // A socket of another user's where the running instance's should be: a later launch does not
    // hand it its arguments.
    void laterLaunchSendsNothingToAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        QTemporaryDir base;
        QVERIFY(makeShared(base));
        SocketsBelow sockets(base.path());
        QTemporaryDir data;
        SingleInstance running(data.path());
        QVERIFY(running.claim().isInstance());
        const QString path = SingleInstance::socketPath(data.path());

        // Listened on by nobody in the shared folder, then put in the instance's place.
        const QString planted = base.filePath(QStringLiteral("planted.socket"));
        const sockaddr_un address = socketAddress(planted);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        ForkedProcess intruder(ForkedProcess::As::nobody, [&address, &ready](int toTest) {
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool listening = ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                                   && ::listen(server, 4) == 0;
            writeAll(ready[1], listening ? "y" : "n", 1);
            for (;;) {
                const int fd = ::accept(server, nullptr, nullptr);
                if (fd < 0)
                    return;
                char got[256];
                ssize_t size;
                bool answered = false;
                while ((size = ::read(fd, got, sizeof got)) > 0) {
                    writeAll(toTest, got, size_t(size));
                    if (!answered)
                        writeAll(fd, "ok\n", 3);
                    answered = true;
                }
                ::close(fd);
            }
        });
        QVERIFY(intruder.started());
        ::close(ready[1]);
        char listening = 0;
        QCOMPARE(::read(ready[0], &listening, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(listening, 'y');
        QVERIFY(QFile::remove(path));
        QVERIFY(::rename(QFile::encodeName(planted).constData(), QFile::encodeName(path).constData()) == 0);

        const QStringList arguments{QStringLiteral("halvern-ai"), QStringLiteral("~/secret-plans.txt")};
        QFuture<LaunchOutcome> later = QtConcurrent::run([&data, arguments] {
            return SingleInstance(data.path()).handOver(arguments, 1000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 15000);
        QVERIFY(later.result().kind != LaunchOutcome::handedOver);
        QByteArray heard;
        intruder.read(&heard, 0);
        QCOMPARE(heard, QByteArray());
    }
};

HALVERN_TEST(SingleInstanceSocketTest)

#include "SingleInstanceSocketTest.moc"
