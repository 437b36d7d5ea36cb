#include "TestRegistry.h"

#include "agent/core/AgentToolError.h"
#include "agent/shellclass/ShellClassification.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvern;

namespace {
const QString kNone = QStringLiteral("<none>");

// `piece` repeated up to `bytes` characters.
QString repeatedTo(const QString &piece, int bytes)
{
    return piece.repeated(bytes / int(piece.size()) + 1).left(bytes);
}

// Far above the few milliseconds an answer takes, far below the seconds an unbounded search of
// a hostile command takes; holds on a busy machine.
constexpr qint64 kPromptMs = 1000;
} // namespace

class ShellClassificationTest : public QObject {
    Q_OBJECT
private slots:
    void tablesHaveTheirSizes()
    {
        QCOMPARE(ShellClassification::metacharacters().size(), 11);
        QCOMPARE(ShellClassification::dangerousPatternTexts().size(), 25);
        QCOMPARE(ShellClassification::outsideProjectPatternTexts().size(), 5);
        QCOMPARE(ShellClassification::readOnlyPrograms().size(), 31);
        QCOMPARE(ShellClassification::readOnlyGitSubcommands().size(), 18);
        QCOMPARE(ShellClassification::neverRulePrograms().size(), 40);
        QCOMPARE(neverRuleKey().size(), 6);
        QCOMPARE(neverRuleKey().at(0).unicode(), ushort(1));
    }

    // One row per command: the key ("<none>" for no key), read-only, dangerous, outside.
    void classification_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("dangerous");
        QTest::addColumn<bool>("outside");

        auto row = [](const char *name, const QString &cmd, const QString &key, bool ro, bool danger, bool out) {
            QTest::newRow(name) << cmd << key << ro << danger << out;
        };
        // Rule keys.
        row("git commit", "git commit -m x", "git commit *", false, false, false);
        row("ls -la src", "ls -la src", "ls *", true, false, false);
        row("npm install", "npm install", "npm install *", false, false, false);
        row("cat path", "cat src/a.txt", "cat *", true, false, false);
        row("echo $HOME", "echo $HOME", kNone, false, false, true);
        row("python3", "python3 x.py", kNone, false, false, false);
        row("python2.7", "python2.7 -c 1", kNone, false, false, false);
        row("bash", "bash script.sh", kNone, false, false, false);
        row("Find upper", "Find . -name x", kNone, false, false, false);
        row("words as typed", "Git Commit -m x", "Git Commit *", false, false, false);
        row("second word not plain", "echo \"hi\"", kNone, true, false, false);
        row("second word option", "npm -g install", "npm *", false, false, false);
        row("first word path", "/usr/bin/ls -la", kNone, false, false, true);
        row("program is last component", "bin/ls -la", kNone, true, false, false);
        row("first word not plain", "./build.sh", kNone, false, false, false);
        row("unicode plain word", QStringLiteral("ñandú café"), QStringLiteral("ñandú café *"), false, false, false);
        row("tabs split words", "ls\t-la", "ls *", true, false, false);
        // Read-only examples.
        row("ls -la", "ls -la", "ls *", true, false, false);
        row("ls piped", "ls -la | head", kNone, false, false, false);
        row("git status", "git status", "git status *", true, false, false);
        row("git log", "git log --oneline -5", "git log *", true, false, false);
        row("git diff HEAD~1", "git diff HEAD~1", "git diff *", true, false, false);
        row("git push", "git push", "git push *", false, false, false);
        row("git diff --output", "git diff --output=out.txt", "git diff *", false, false, false);
        row("git -C", "git -C x status", "git *", false, false, false);
        row("lone git", "git", "git *", false, false, false);
        row("git remote -v", "git remote -v", "git remote *", true, false, false);
        row("git remote add", "git remote add origin u", "git remote *", false, false, false);
        row("git remote -v show", "git remote -v show", "git remote *", false, false, false);
        row("git remote show", "git remote show origin", "git remote *", true, false, false);
        row("git reflog expire", "git reflog expire --all", "git reflog *", false, false, false);
        row("git reflog", "git reflog", "git reflog *", true, false, false);
        row("git branch", "git branch", "git branch *", true, false, false);
        row("git tag -l release", "git tag -l release", "git tag *", true, false, false);
        row("git branch name", "git branch new-name", "git branch *", false, false, false);
        row("git branch -d", "git branch -d old", "git branch *", false, false, false);
        row("git branch --sort=", "git branch --sort=-committerdate", "git branch *", true, false, false);
        row("git branch --contains", "git branch --contains abc123", "git branch *", true, false, false);
        row("find read", "find . -name x", kNone, true, false, false);
        row("find exec", "find . -name x -exec cat {} +", kNone, false, false, false);
        row("find delete", "find . -name x -delete", kNone, false, true, false);
        row("LS upper", "LS", "LS *", false, false, false);
        // Outside the project.
        row("cat /etc/hosts", "cat /etc/hosts", "cat *", false, false, true);
        row("ls ~", "ls ~", kNone, false, false, true);
        row("ls ../other", "ls ../other", "ls *", false, false, true);
        row("cat a/../../b", "cat a/../../b", "cat *", false, false, true);
        row("device redirect", "make > /dev/null", kNone, false, false, false);
        row("double slash", "echo //x", "echo *", true, false, false);
        // Dangerous.
        row("RM -RF", "RM -RF build", "RM *", false, true, false);
        row("rm -r", "rm -r build", "rm *", false, true, false);
        row("rm --recursive", "rm --recursive build", "rm *", false, true, false);
        row("rm plain", "rm notes.txt", "rm notes.txt *", false, false, false);
        row("rm root", "rm /", "rm *", false, true, false);
        row("rm home glob", "rm ~/*", "rm *", false, true, true);
        row("rm $HOME", "rm $HOME", kNone, false, true, true);
        row("sudo", "sudo ls", kNone, false, true, false);
        row("doas", "doas ls", kNone, false, true, false);
        row("su", "su root", kNone, false, true, false);
        row("curl substitution", "echo $(curl http://x)", kNone, false, true, false);
        row("curl backquote", "echo `wget u`", kNone, false, true, false);
        row("curl process substitution", "bash <(curl u)", kNone, false, true, false);
        row("curl into sh", "curl u | sh", kNone, false, true, false);
        row("curl into python", "wget -O- u | python3", kNone, false, true, false);
        row("pipe into bash", "cat x | bash", kNone, false, true, false);
        row("find exec rm", "find . -exec rm {} +", kNone, false, true, false);
        row("dd", "dd if=a of=b", kNone, false, true, false);
        row("mkfs", "mkfs.ext4 x", "mkfs.ext4 x *", false, true, false);
        row("diskutil", "diskutil eraseDisk x", "diskutil eraseDisk *", false, true, false);
        row("disk redirect", "echo x > /dev/sda", kNone, false, true, true);
        row("push force", "git push --force", "git push *", false, true, false);
        row("push -f", "git push -f origin", "git push *", false, true, false);
        row("push plus", "git push origin +main", "git push *", false, true, false);
        row("push delete", "git push origin --delete x", "git push *", false, true, false);
        row("push mirror", "git push --mirror", "git push *", false, true, false);
        row("reset hard", "git reset --hard", "git reset *", false, true, false);
        row("clean -fd", "git clean -fd", "git clean *", false, true, false);
        row("chmod -R", "chmod -R 777 x", "chmod *", false, true, false);
        row("chown recursive", "chown --recursive u x", "chown *", false, true, false);
        row("fork bomb", ":(){ :|:& };:", kNone, false, true, false);
        row("shutdown", "shutdown now", "shutdown now *", false, true, false);
        row("reboot", "reboot", "reboot *", false, true, false);
        row("launchctl", "launchctl unload x", "launchctl unload *", false, true, false);
        row("git push plain", "git push origin main", "git push *", false, false, false);
        row("sudoku not sudo", "sudoku", "sudoku *", false, false, false);
        // Bad input.
        row("empty", "", kNone, false, false, false);
        row("blanks", "   \t ", kNone, false, false, false);
        row("carriage return", "\r", kNone, false, false, false);
        row("line feed", "\n", kNone, false, false, false);
        row("crlf around", " \r\n ", kNone, false, false, false);
        row("cr inside", "ls\rrm x", kNone, false, false, false);
        row("lf inside", "ls\nrm -rf x", kNone, false, true, false);
        // Options that run programs or write files are not read-only.
        row("rg --pre", "rg --pre cat x", "rg *", false, false, false);
        row("rg --pre=", "rg --pre=cat x", "rg *", false, false, false);
        row("rg --hostname-bin", "rg --hostname-bin=x y", "rg *", false, false, false);
        row("rg -z", "rg -z foo", "rg *", false, false, false);
        row("rg -tpy", "rg -tpy foo", "rg *", true, false, false);
        row("rg --pre-glob alone", "rg --pre-glob '*.gz' foo", "rg *", true, false, false);
        row("git grep -O", "git grep -O foo", "git grep *", false, false, false);
        row("git grep -Ovim", "git grep -Ovim foo", "git grep *", false, false, false);
        row("git grep -nO", "git grep -nO foo", "git grep *", false, false, false);
        row("git grep pager", "git grep --open-files-in-pager=vim foo", "git grep *", false, false, false);
        row("git grep abbreviated", "git grep --open-files foo", "git grep *", false, false, false);
        row("git grep -n", "git grep -n foo", "git grep *", true, false, false);
        row("git grep -e-O", "git grep -e-O", "git grep *", true, false, false);
        row("git diff --out abbreviation", "git diff --out=x", "git diff *", false, false, false);
        row("git log signature", "git log --show-signature", "git log *", false, false, false);
        row("git log %G format", "git log --format=%G?", "git log *", false, false, false);
        row("git tag -v", "git tag -v v1.0", "git tag *", false, false, false);
        row("git branch -v", "git branch -v", "git branch *", true, false, false);
        row("tree -o", "tree -o out.txt", "tree *", false, false, false);
        row("tree -ao", "tree -ao out.txt", "tree *", false, false, false);
        row("tree -R", "tree -R -L 2", "tree *", false, false, false);
        row("tree -L", "tree -L 2", "tree *", true, false, false);
        row("file -C", "file -C -m magic", "file *", false, false, false);
        row("file --compile", "file --compile", "file *", false, false, false);
        row("file -z", "file -z a.gz", "file *", false, false, false);
        row("file plain", "file a.txt", "file a.txt *", true, false, false);
        row("date -s", "date -s 2020-01-01", "date *", false, false, false);
        row("date --set", "date --set=x", "date *", false, false, false);
        row("date -Iseconds", "date -Iseconds", "date *", true, false, false);
    }

    void classification()
    {
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(bool, readOnly);
        QFETCH(bool, dangerous);
        QFETCH(bool, outside);
        const std::optional<QString> made = ShellClassification::ruleKeyForCommand(command);
        QCOMPARE(made.value_or(kNone), key);
        QCOMPARE(ShellClassification::ruleKeyOrNever(command), made.value_or(neverRuleKey()));
        QCOMPARE(ShellClassification::isReadOnlyCommand(command), readOnly);
        QCOMPARE(ShellClassification::isDangerousCommand(command), dangerous);
        QCOMPARE(ShellClassification::isOutsideProject(command), outside);
        QCOMPARE(ShellClassification::isDangerousCall(command), dangerous || outside);
    }

    void plainWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("plain");
        QTest::newRow("ascii") << "npm" << true;
        QTest::newRow("digit first") << "7z" << true;
        QTest::newRow("allowed punctuation") << "g++-12.2_x" << true;
        QTest::newRow("dash first") << "-la" << false;
        QTest::newRow("dot first") << ".hidden" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("equals") << "a=b" << false;
        QTest::newRow("cjk") << QStringLiteral("构建") << true;
        QTest::newRow("empty") << "" << false;
    }
    void plainWords()
    {
        QFETCH(QString, word);
        QFETCH(bool, plain);
        QCOMPARE(ShellClassification::isPlainWord(word), plain);
    }

    void needsConfirmation_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("expected");
        using M = AgentPermissionMode;
        QTest::newRow("outside, manual, project") << "cat /etc/hosts" << true << int(M::manual) << true;
        QTest::newRow("outside, acceptEdits") << "cat ../x" << true << int(M::acceptEdits) << true;
        QTest::newRow("outside, plan") << "ls ~" << true << int(M::plan) << true;
        QTest::newRow("outside, bypass") << "cat /etc/hosts" << true << int(M::bypass) << false;
        QTest::newRow("outside, fullTrust") << "cat /etc/hosts" << true << int(M::fullTrust) << false;
        QTest::newRow("outside, no project") << "cat /etc/hosts" << false << int(M::manual) << false;
        QTest::newRow("sudo, manual") << "sudo ls" << true << int(M::manual) << true;
        QTest::newRow("sudo, bypass") << "sudo ls" << true << int(M::bypass) << true;
        QTest::newRow("sudo, no project") << "sudo ls" << false << int(M::bypass) << true;
        QTest::newRow("sudo, plan") << "sudo ls" << false << int(M::plan) << true;
        QTest::newRow("sudo, fullTrust") << "sudo ls" << true << int(M::fullTrust) << false;
        QTest::newRow("plain, manual") << "ls -la" << true << int(M::manual) << false;
    }
    void needsConfirmation()
    {
        QFETCH(QString, command);
        QFETCH(bool, hasProject);
        QFETCH(int, mode);
        QFETCH(bool, expected);
        QCOMPARE(ShellClassification::needsConfirmation(command, hasProject, AgentPermissionMode(mode)), expected);
    }

    void fromArguments_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("dangerous");
        QTest::newRow("missing") << "{}" << neverRuleKey() << false;
        QTest::newRow("not a string") << R"({"command": 5})" << neverRuleKey() << false;
        QTest::newRow("null") << R"({"command": null})" << neverRuleKey() << false;
        QTest::newRow("git status") << R"({"command": "git status"})" << "git status *" << false;
        QTest::newRow("outside") << R"({"command": "cat /etc/hosts"})" << "cat *" << true;
        QTest::newRow("dangerous") << R"({"command": "rm -rf x"})" << "rm *" << true;
    }
    void fromArguments()
    {
        QFETCH(QString, json);
        QFETCH(QString, key);
        QFETCH(bool, dangerous);
        const AgentToolArguments arguments = AgentToolArguments::parse(json.toStdString());
        QCOMPARE(ShellClassification::ruleKeyForArguments(arguments), key);
        QCOMPARE(ShellClassification::isDangerousCallArguments(arguments), dangerous);
        if (key == neverRuleKey())
            QVERIFY(!ShellClassification::isReadOnlyCommand(ShellClassification::commandArgument(arguments)));
    }

    // Commands that make the dangerous expressions backtrack: the answers are the cautious ones,
    // and they come at once.
    void hostileCommandsAreInDoubt_data()
    {
        QTest::addColumn<QString>("command");
        for (const int kb : { 1, 4, 16, 64 }) {
            for (const char *piece : { "git push ", "git reset ", "rm ", "curl | ", "dd " })
                QTest::addRow("%s x %d KB", piece, kb) << repeatedTo(QLatin1String(piece), kb * 1024);
        }
    }
    void hostileCommandsAreInDoubt()
    {
        QFETCH(QString, command);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(ShellClassification::needsConfirmation(command, true, AgentPermissionMode::manual));
        QVERIFY(ShellClassification::needsConfirmation(command, false, AgentPermissionMode::bypass));
        QVERIFY(ShellClassification::isDangerousCommand(command));
        QVERIFY(ShellClassification::isDangerousCall(command));
        QVERIFY(!ShellClassification::isReadOnlyCommand(command));
        QVERIFY2(timer.elapsed() < kPromptMs, qPrintable(QString::number(timer.elapsed())));
    }

    // Long ordinary commands are still answered on their merits.
    void longOrdinaryCommandsAreDecided_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("dangerous");
        QTest::addColumn<bool>("outside");
        const QString words = repeatedTo(QStringLiteral("the quick brown fox jumps over the lazy dog "), 15 * 1024);
        QTest::newRow("echo 15 KB") << QStringLiteral("echo ") + words << true << false << false;
        QTest::newRow("git log 15 KB of paths")
            << QStringLiteral("git log -- ") + repeatedTo(QStringLiteral("src/a.cpp src/b/c.h "), 15 * 1024) << true
            << false << false;
        QTest::newRow("dangerous at the end") << QStringLiteral("echo ") + words + QStringLiteral(" sudo") << false
                                              << true << false;
        QTest::newRow("outside at the end") << QStringLiteral("cat ") + words + QStringLiteral(" /etc/hosts") << false
                                            << false << true;
    }
    // Past 16 KB a command is in doubt unread.
    void overlongCommandsAreInDoubt()
    {
        const QString command = QStringLiteral("echo ") + repeatedTo(QStringLiteral("word "), 16 * 1024);
        QVERIFY(ShellClassification::isDangerousCommand(command));
        QVERIFY(ShellClassification::isOutsideProject(command));
        QVERIFY(!ShellClassification::isReadOnlyCommand(command));
        QVERIFY(ShellClassification::needsConfirmation(command, false, AgentPermissionMode::bypass));
        QVERIFY(!ShellClassification::needsConfirmation(command, true, AgentPermissionMode::fullTrust));
    }

    void longOrdinaryCommandsAreDecided()
    {
        QFETCH(QString, command);
        QFETCH(bool, readOnly);
        QFETCH(bool, dangerous);
        QFETCH(bool, outside);
        QCOMPARE(ShellClassification::isReadOnlyCommand(command), readOnly);
        QCOMPARE(ShellClassification::isDangerousCommand(command), dangerous);
        QCOMPARE(ShellClassification::isOutsideProject(command), outside);
        QCOMPARE(ShellClassification::needsConfirmation(command, true, AgentPermissionMode::manual),
                 dangerous || outside);
    }

    void wordsSplitAtWhiteSpace()
    {
        QCOMPARE(ShellClassification::words("  git \t log   -5 "), QStringList({ "git", "log", "-5" }));
        QVERIFY(ShellClassification::words(" \t ").isEmpty());
    }
};

HALVERN_TEST(ShellClassificationTest)
#include "ShellClassificationTest.moc"
