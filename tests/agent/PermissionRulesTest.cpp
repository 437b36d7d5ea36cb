/*
 * Checks which saved permission rules let a tool call through. A rule holds a tool name and a
 * pattern, a call has a tool name and a key. A data table tries them pair by pair, a list of rules
 * shows that order decides, and ShellClassification then supplies keys derived from whole command
 * lines. The last test bounds the time a hard pattern may take.
 */
#include "TestRegistry.h"

#include "agent/core/AgentToolError.h"
#include "agent/core/PermissionRules.h"
#include "agent/shellclass/ShellClassification.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvern;

class PermissionRulesTest : public QObject {
    Q_OBJECT
private slots:
    void matching_data()
    {
        QTest::addColumn<QString>("ruleTool");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("allows");
        const QString never = neverRuleKey();

        // Shell keys: a saved key allows the call with the same key.
        QTest::newRow("shell key equals pattern") << "shell" << "git commit *" << "shell" << "git commit *" << true;
        // The literal git and its space must match first; the star then takes the rest of the key,
        // here log * with its own star.
        QTest::newRow("shell star matches args") << "shell" << "git *" << "shell" << "git log *" << true;
        QTest::newRow("shell word star") << "shell" << "git*" << "shell" << "git status *" << true;
        // For shell, git* means the word git with or without arguments. A plain wildcard would
        // also accept gitk *, which is another program.
        QTest::newRow("shell word star not run-on") << "shell" << "git*" << "shell" << "gitk *" << false;
        QTest::newRow("shell word star alone word") << "shell" << "npm*" << "shell" << "npm *" << true;
        QTest::newRow("shell lone star") << "shell" << "*" << "shell" << "anything at all *" << true;
        QTest::newRow("shell case-insensitive") << "shell" << "GIT COMMIT *" << "shell" << "git Commit *" << true;
        QTest::newRow("star across slashes") << "shell" << "cat *" << "shell" << "cat a/b/c *" << true;
        QTest::newRow("anchored start") << "shell" << "log *" << "shell" << "git log *" << false;
        // The pattern must cover the whole key, so git without a star does not allow git log *.
        QTest::newRow("anchored end") << "shell" << "git" << "shell" << "git log *" << false;
        // Other tools: no word-star rewrite.
        QTest::newRow("webfetch wildcard host") << "webfetch" << "*.example.com" << "webfetch" << "docs.example.com" << true;
        QTest::newRow("webfetch deep host") << "webfetch" << "*.example.com" << "webfetch" << "a.b.example.com" << true;
        // The dot before example.com is literal and the bare host has none there, so that host
        // needs a rule of its own.
        QTest::newRow("webfetch bare host not matched") << "webfetch" << "*.example.com" << "webfetch" << "example.com"
                                                        << false;
        QTest::newRow("webfetch dot is literal") << "webfetch" << "*.example.com" << "webfetch" << "docsxexample.com"
                                                 << false;
        QTest::newRow("webfetch exact") << "webfetch" << "example.com" << "webfetch" << "example.com" << true;
        QTest::newRow("webfetch exact only") << "webfetch" << "example.com" << "webfetch" << "www.example.com" << false;
        QTest::newRow("webfetch letter case") << "webfetch" << "*.Example.COM" << "webfetch" << "Docs.EXAMPLE.com" << true;
        // The same pattern as in the run-on row for shell, but here the star continues the word
        // and gitk fits.
        QTest::newRow("no rewrite for other tools") << "webfetch" << "git*" << "webfetch" << "gitk" << true;
        // Tool names compare exactly.
        QTest::newRow("tool case differs") << "Shell" << "*" << "shell" << "ls *" << false;
        QTest::newRow("other tool") << "webfetch" << "*" << "shell" << "ls *" << false;
        QTest::newRow("empty key") << "task" << "" << "task" << "" << true;
        QTest::newRow("task key") << "task" << "task" << "task" << "task" << true;
        // The never key.
        QTest::newRow("never key call") << "shell" << "*" << "shell" << never << false;
        // Both sides are the same text and would match as plain strings. The never key is refused
        // even so, so saving it cannot allow a later call.
        QTest::newRow("never key pattern") << "mcp_add" << never << "mcp_add" << never << false;
        QTest::newRow("never key pattern other key") << "shell" << never << "shell" << "ls *" << false;
        // Metacharacters are literal.
        QTest::newRow("metacharacters literal") << "shell" << "a+b(" << "shell" << "a+b(" << true;
        // Read as a quantifier, a+ would take both letters of aa and let this key through.
        QTest::newRow("plus not a quantifier") << "shell" << "a+b(" << "shell" << "aab(" << false;
        QTest::newRow("brackets literal") << "x" << "[a-z]" << "x" << "b" << false;
        QTest::newRow("brackets themselves") << "x" << "[a-z]^$|\\" << "x" << "[a-z]^$|\\" << true;
        QTest::newRow("question mark literal") << "x" << "a?" << "x" << "a" << false;
        QTest::newRow("dot literal") << "x" << "a.c" << "x" << "abc" << false;
        // Letter case is ignored beyond ASCII as well: É matches é, and the star takes /ü.
        QTest::newRow("unicode key") << "x" << QStringLiteral("ÉCOLE*") << "x" << QStringLiteral("école/ü") << true;
    }

    void matching()
    {
        QFETCH(QString, ruleTool);
        QFETCH(QString, pattern);
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(bool, allows);
        QCOMPARE(permissionRuleMatches(PermissionRule { ruleTool, pattern }, tool, key), allows);
    }

    void firstMatchWins()
    {
        const QList<PermissionRule> rules = { { "shell", "npm *" }, { "webfetch", "*" }, { "shell", "git *" },
                                              { "shell", "git log *" } };
        // The rules at index 2 and 3 both match git log *, and the earlier, broader one is
        // returned. The lone star at index 1 belongs to webfetch, so it is passed over.
        QCOMPARE(firstMatchingRule(rules, "shell", "git log *"), std::optional<PermissionRule>(rules.at(2)));
        QVERIFY(!firstMatchingRule(rules, "shell", "make *"));
        QVERIFY(!firstMatchingRule({}, "shell", "git *"));
    }

    // A saved "always" for a shell call allows that call again, and only its own kind.
    void savedShellKeysAllowTheirCommands_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("later");
        QTest::addColumn<bool>("allows");
        QTest::newRow("same command") << "git commit -m x" << "git commit -m y" << true;
        QTest::newRow("other subcommand") << "git commit -m x" << "git push" << false;
        // The rule saved from ls -la also covers ls src, so the option does not narrow the saved
        // key.
        QTest::newRow("option first") << "ls -la" << "ls src" << true;
        QTest::newRow("metacharacter never matches") << "ls -la" << "ls -la | sh" << false;
    }
    void savedShellKeysAllowTheirCommands()
    {
        QFETCH(QString, saved);
        QFETCH(QString, later);
        QFETCH(bool, allows);
        const PermissionRule rule { "shell", ShellClassification::ruleKeyOrNever(saved) };
        // The later command is turned into a key too, because rules are matched against keys and
        // not against raw command lines.
        QCOMPARE(permissionRuleMatches(rule, "shell", ShellClassification::ruleKeyOrNever(later)), allows);
    }

    // A pattern of many stars against a long key that nearly fits backtracks without end; the
    // rule allows nothing (the call is asked about) and the answer comes at once; a key that fits
    // plainly is still allowed.
    void backtrackingRuleAllowsNothingPromptly()
    {
        // Twelve times *a, then *b. A key of 4000 a's has no b, so each way of sharing the letters
        // among the stars fails, and a matcher that tries them all hardly ends.
        const PermissionRule rule { "webfetch", QStringLiteral("*a").repeated(12) + QStringLiteral("*b") };
        const QString key = QString(4000, QLatin1Char('a'));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!permissionRuleMatches(rule, "webfetch", key));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // The key has 26 characters, 13 of them a, and ends in b: twelve a's satisfy the *a parts
        // and a later b the closing *b, so the same rule still allows a key that fits.
        QVERIFY(permissionRuleMatches(rule, "webfetch", QStringLiteral("ab").repeated(13)));
    }
};

HALVERN_TEST(PermissionRulesTest)
#include "PermissionRulesTest.moc"
