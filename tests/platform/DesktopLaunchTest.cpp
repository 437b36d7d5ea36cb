#include "TestRegistry.h"

#include "platform/desktop/FileOpener.h"
#include "platform/desktop/TerminalLauncher.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

namespace {

// An executable stand-in for a terminal program in a folder of its own.
QString makeProgram(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Sets the variables for one test and puts them back afterwards.
struct Environment {
    QByteArray path = qgetenv("PATH");
    QByteArray terminal = qgetenv("TERMINAL");
    bool hadTerminal = qEnvironmentVariableIsSet("TERMINAL");
    ~Environment()
    {
        qputenv("PATH", path);
        if (hadTerminal)
            qputenv("TERMINAL", terminal);
        else
            qunsetenv("TERMINAL");
    }
};

} // namespace

class DesktopLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        FileOpener::install({});
        TerminalLauncher::install({});
    }

    void fileOpenerTakesAbsolutePathsOnly()
    {
        QStringList opened;
        FileOpener::install([&](const QString &path) {
            opened << path;
            return true;
        });
        QVERIFY(FileOpener::open("/tmp/x/../a b.txt"));
        QVERIFY(!FileOpener::open("relative.txt"));
        QVERIFY(!FileOpener::open(QString()));
        QCOMPARE(opened, QStringList{"/tmp/a b.txt"});
    }

    void terminalChoice_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosenVariable"); // $TERMINAL, or empty
        QTest::addColumn<QString>("expected");       // program name, or empty for none
        QTest::newRow("TERMINAL first") << QStringList{"x-terminal-emulator", "mine"} << "mine" << "mine";
        QTest::newRow("TERMINAL names nothing installed") << QStringList{"xterm"} << "absent-term" << "xterm";
        QTest::newRow("the Debian alternative") << QStringList{"xterm", "x-terminal-emulator"} << "" << "x-terminal-emulator";
        QTest::newRow("a common terminal") << QStringList{"konsole", "xterm"} << "" << "konsole";
        QTest::newRow("none installed") << QStringList{} << "" << "";
    }
    void terminalChoice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosenVariable);
        QFETCH(QString, expected);
        Environment saved;
        QTemporaryDir bin;
        for (const QString &name : installed)
            makeProgram(bin, name);
        qputenv("PATH", bin.path().toLocal8Bit());
        if (chosenVariable.isEmpty())
            qunsetenv("TERMINAL");
        else
            qputenv("TERMINAL", chosenVariable.toLocal8Bit());

        QList<QPair<QString, QString>> started;
        TerminalLauncher::install([&](const QString &program, const QString &folder) {
            started.append({program, folder});
            return true;
        });
        QTemporaryDir project;
        const bool opened = TerminalLauncher::open(project.path());
        if (expected.isEmpty()) {
            QVERIFY(!opened);
            QVERIFY(started.isEmpty());
            QCOMPARE(TerminalLauncher::terminalProgram(), std::nullopt);
            return;
        }
        QVERIFY(opened);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first, bin.filePath(expected));
        QCOMPARE(started.first().second, project.path());
    }

    void terminalNeedsAnAbsoluteFolder()
    {
        bool called = false;
        TerminalLauncher::install([&](const QString &, const QString &) { return called = true; });
        QVERIFY(!TerminalLauncher::open("relative/folder"));
        QVERIFY(!TerminalLauncher::open(QString()));
        QVERIFY(!called);
    }

    // The real start: a missing folder fails quietly, an existing one starts the program detached.
    void realStartInAMissingFolderFails()
    {
        Environment saved;
        QTemporaryDir bin;
        makeProgram(bin, "xterm");
        qputenv("PATH", bin.path().toLocal8Bit());
        qunsetenv("TERMINAL");
        QVERIFY(!TerminalLauncher::open("/nonexistent/folder/for/sure"));
        QTemporaryDir project;
        QVERIFY(TerminalLauncher::open(project.path()));
    }
};

HALVERN_TEST(DesktopLaunchTest)
#include "DesktopLaunchTest.moc"
