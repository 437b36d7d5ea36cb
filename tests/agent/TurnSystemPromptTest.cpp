/*
 * Compares the whole system prompt of a turn, character by character, with text put together from
 * the expected blocks. The order under test is conversation prompt, workspace block, then skills
 * list, invoked skill or plan reminder, with a blank line between neighbours. A RunnerChat
 * supplies configuration and history, makeRunner takes the tools, and buildSystemPrompt gives the
 * text. Skills come from a temporary folder named by an environment variable, which init sets up
 * with one skill called "review" and cleanup takes away again.
 */
#include "../skills/SkillFixtures.h"
#include "RunnerFixture.h"
#include "TestRegistry.h"

#include "agent/skills/Skill.h"
#include "agent/skills/SkillPrompts.h"
#include "platform/i18n/Localization.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// Expected wording, spelt out in full: a change to the prompt has to be made here too. The path
// inside must equal the workspace the tests set.
const QString projectBlock = QStringLiteral(
    "<workspace>\nYou are working in the user's project folder: /work/my project\nFile tools (read, list, glob, grep, "
    "write, edit) take paths relative to it and cannot leave it; `shell` runs commands there. Explore before "
    "changing code, prefer `edit` for small changes, and run the project's build or tests with `shell` to check your "
    "work when that is practical. Keep the user informed of what you changed.\n</workspace>");

// Expected when no folder is chosen but a shell tool is present. Without the shell tool there is
// no workspace block, as the "plain chat" row shows.
const QString homeBlock = QStringLiteral(
    "<workspace>\nNo project folder is selected. `shell` runs commands in the user's home folder (~), which is fine "
    "for installing tools or checking the environment. File tools (read, write, edit\u2026) are unavailable until the "
    "user chooses a project folder with the folder button below the input box; ask them to if the task needs to work "
    "on a project's files.\n</workspace>");

// Expected at the end of the prompt in plan mode, with or without a project.
const QString planBlock = QStringLiteral(
    "<system-reminder>\nPlan mode is active. You may read and research, but you must not modify files. The shell tool "
    "only runs read-only commands inside the project (git status/log/diff/show, ls, cat, grep, find\u2026) without "
    "pipes or redirection; anything else is refused. Discuss and produce a plan; the user will switch modes when they "
    "want changes made.\n</system-reminder>");

// Just the name matters here, since the blocks depend on which tool names are in the list.
AgentToolPtr named(const QString &name)
{
    return std::make_shared<FakeTool>(name);
}

} // namespace

// The system prompt of a turn, block by block.
class TurnSystemPromptTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so a test may damage its
    // skill folder without affecting the next one.
    void init()
    {
        m_builtin = std::make_unique<QTemporaryDir>();
        // The variable is set before the cache is cleared, so that the next lookup reads the new
        // folder and not skills remembered from the previous one.
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", m_builtin->path().toUtf8());
        Skill::clearUserSkillsCache();
        // Keeps the path of the skill's folder, which missingSkillFileDropsOnlyItsBlock needs. The
        // instructions contain angle brackets, so the invocation block is tried with text that
        // looks like markup.
        m_review = writeSkill(m_builtin->path(), "review", "review", "Review code", "Check <everything>.");
    }
    void cleanup()
    {
        // Both the variable and the cache are process-wide; left alone, they would carry this
        // folder's skills into other tests. The folder itself stays until the next init replaces
        // it or the test object goes.
        qunsetenv("HALVERN_BUILTIN_SKILLS_DIR");
        Skill::clearUserSkillsCache();
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("conversationPrompt");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("project");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("expected");
        // The mode travels through the table as an int and is cast back in blocks().
        const int manual = int(AgentPermissionMode::manual);
        const int plan = int(AgentPermissionMode::plan);
        QTest::newRow("plain chat") << "Be brief." << manual << false << QStringList{"webfetch"} << "Be brief.";
        // With no block at all the result is empty, without stray separators.
        QTest::newRow("nothing at all") << "" << manual << false << QStringList{} << "";
        QTest::newRow("project") << "Be brief." << manual << true << QStringList{"read", "shell"}
                                 << QStringLiteral("Be brief.\n\n") + projectBlock;
        QTest::newRow("no folder with shell") << "Be brief." << manual << false << QStringList{"shell"}
                                              << QStringLiteral("Be brief.\n\n") + homeBlock;
        // An empty conversation prompt is dropped along with its separator, so the text starts
        // directly with the workspace block.
        QTest::newRow("empty prompt, plan, project") << "" << plan << true << QStringList{"read"}
                                                     << projectBlock + QStringLiteral("\n\n") + planBlock;
        // Two spaces are not empty: they stay as they are and are followed by the usual blank
        // line.
        QTest::newRow("blank prompt is kept") << "  " << plan << false << QStringList{}
                                              << QStringLiteral("  \n\n") + planBlock;
    }
    void blocks()
    {
        QFETCH(QString, conversationPrompt);
        QFETCH(int, mode);
        QFETCH(bool, project);
        QFETCH(QStringList, tools);
        QFETCH(QString, expected);
        RunnerChat chat;
        chat.configuration.systemPrompt = conversationPrompt;
        chat.configuration.mode = AgentPermissionMode(mode);
        if (project)
            chat.configuration.workspace = QStringLiteral("/work/my project");
        QList<AgentToolPtr> list;
        for (const QString &name : tools)
            list.append(named(name));
        // The comparison covers the full text, so a block too many, a wrong order or a missing
        // blank line fails as well.
        QCOMPARE(chat.makeRunner(list)->buildSystemPrompt(), expected);
    }

    void skillsBlockFollowsTheSkillTool()
    {
        RunnerChat chat;
        chat.configuration.workspace = QStringLiteral("/work/my project");
        // Taken from the same function that writes the list, so this test checks whether and where
        // the block appears, not its wording.
        const QString skills = availableSkillsPrompt(Skill::enabledSkills(), currentLanguageCode());
        // Makes sure that the expected text really lists the skill; otherwise two empty lists
        // would compare equal.
        QVERIFY(skills.contains(QStringLiteral("<name>review</name>")));
        QCOMPARE(chat.makeRunner({named(QStringLiteral("skill"))})->buildSystemPrompt(),
                 QStringLiteral("Be brief.\n\n") + projectBlock + QStringLiteral("\n\n") + skills);
        // Without any enabled skill the block still comes.
        Skill::setEnabled(false, QStringLiteral("review"));
        // Disabling the skill must give the same text as an empty list.
        const QString none = availableSkillsPrompt({}, currentLanguageCode());
        QCOMPARE(chat.makeRunner({named(QStringLiteral("skill"))})->buildSystemPrompt(),
                 QStringLiteral("Be brief.\n\n") + projectBlock + QStringLiteral("\n\n") + none);
        // cleanup does not touch the enabled state, so it is put back here for the tests that
        // follow.
        Skill::setEnabled(true, QStringLiteral("review"));
    }

    // Only the newest user message can invoke a skill; later assistant messages do not hide it.
    void slashInvocation_data()
    {
        QTest::addColumn<QStringList>("messages"); // "u:" or "a:" and the content, oldest first
        QTest::addColumn<bool>("invoked");
        QTest::newRow("newest user message") << QStringList{"u:hello", "a:hi", "u:/review the diff"} << true;
        QTest::newRow("assistant after it") << QStringList{"u:/review now", "a:working"} << true;
        QTest::newRow("older message only") << QStringList{"u:/review it", "a:done", "u:thanks"} << false;
        // A slash word that matches no skill leaves the prompt unchanged.
        QTest::newRow("unknown skill") << QStringList{"u:/nosuch x"} << false;
        QTest::newRow("not at the start") << QStringList{"u:please /review"} << false;
        // The slash counts in user messages, not in the assistant's own text.
        QTest::newRow("no user message") << QStringList{"a:/review"} << false;
    }
    void slashInvocation()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, invoked);
        RunnerChat chat;
        // Drops what the fixture put there, so the row describes the whole history.
        chat.history.clear();
        for (const QString &line : messages) {
            // The first two characters give the role and are cut off below: "a:hi" becomes an
            // assistant message "hi". Anything not starting with "u:" is taken as the assistant's.
            const MessageRole role = line.startsWith(QLatin1String("u:")) ? MessageRole::user : MessageRole::assistant;
            chat.history.append(chat.context->insert(std::make_unique<MessageRecord>(
                QUuid::createUuid(), role, line.mid(2), QDateTime::currentDateTimeUtc(), false, chat.conversation)));
        }
        const std::optional<Skill> skill = Skill::enabledSkill(QStringLiteral("review"));
        // Must hold before the optional is dereferenced for the expected block.
        QVERIFY(skill);
        // The rest of the user's message, such as "the diff", is not copied into the block.
        const QString block = QStringLiteral("<skill_invocation>\nThe user invoked the skill \"review\" at the start of "
                                             "their latest message. Follow its instructions for this request; the rest "
                                             "of the message is the input.\n")
            + skillContent(*skill) + QStringLiteral("\n</skill_invocation>");
        // No tools are given, so an invoked skill gets its block even when the skill tool is
        // absent and the skills list is left out.
        const QString prompt = chat.makeRunner({})->buildSystemPrompt();
        QCOMPARE(prompt, invoked ? QStringLiteral("Be brief.\n\n") + block : QStringLiteral("Be brief."));
    }

    void missingSkillFileDropsOnlyItsBlock()
    {
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode::plan;
        chat.history = {chat.context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::user, QStringLiteral("/review"), QDateTime::currentDateTimeUtc(), false,
            chat.conversation))};
        // Made while the skill file still exists; the file goes before the prompt is built, so the
        // failure happens during buildSystemPrompt.
        auto runner = chat.makeRunner({});
        // The file has to go first, because mkpath can't make a folder where a file of that name
        // stands.
        QVERIFY(QFile::remove(m_review + QStringLiteral("/SKILL.md")));
        QVERIFY(QDir().mkpath(m_review + QStringLiteral("/SKILL.md"))); // a folder where the file was
        // Without this the skill could still be answered from memory and the broken file would go
        // unnoticed.
        Skill::clearUserSkillsCache();
        const QString prompt = runner->buildSystemPrompt();
        QVERIFY(!prompt.contains(QStringLiteral("<skill_invocation>")));
        // The plan reminder, which comes after the lost block, is still there and no extra blank
        // line is left behind.
        QCOMPARE(prompt, QStringLiteral("Be brief.\n\n") + planBlock);
    }

private:
    std::unique_ptr<QTemporaryDir> m_builtin;
    QString m_review;
};

HALVERN_TEST(TurnSystemPromptTest)
#include "TurnSystemPromptTest.moc"
