/*
 * Checks which tools an agent reply is offered, and in what order, for combinations of permission
 * mode, code mode, project folder, skills, service key and sign-in. Most tests build a set of
 * sources, pass it to makeAgentTools and compare the names of the result with a full expected
 * list. Some sources are replaced by fixed answers, while applicationConditions drives the real
 * ones by changing the keychain, the account and the skill folder. The MCP supply, keychain
 * backend, account and skill switches are shared by the whole process, so a test that changes them
 * puts them back before it ends. The last tests pin each expected definition and the way the
 * character tools answer permission questions.
 */
#include "TestRegistry.h"

#include "ExpectedToolDefinitions.h"
#include "agent/mcp/MCPToolSupply.h"
#include "agent/skills/Skill.h"
#include "agent/toolset/AgentToolSet.h"
#include "agent/toolset/CharacterTools.h"
#include "Await.h"
#include "mcp/manager/MCPManager.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace halvern;

namespace {

// Stands in for the tools of media generation (which hands the real ones over at start-up and
// tests them itself): only their names and access classes matter to the tool set.
class StandInMediaTool : public AgentTool {
public:
    StandInMediaTool(QString name, AgentToolAccess access) : m_name(std::move(name)), m_access(access) {}
    AgentToolDefinition definition() const override { return { m_name, QString(), QStringLiteral("{}") }; }
    AgentToolAccess accessClass() const override { return m_access; }
    QCoro::Task<QString> run(AgentToolArguments, AgentToolContext, CancelToken) override { co_return QString(); }

private:
    QString m_name;
    AgentToolAccess m_access;
};

// Makes new objects on each call, which the check for fresh tools in situations() depends on. The
// order matches kMedia.
QList<AgentToolPtr> mediaTools()
{
    return { std::make_shared<StandInMediaTool>(QStringLiteral("list_media_models"), AgentToolAccess::none),
             std::make_shared<StandInMediaTool>(QStringLiteral("generate_image"), AgentToolAccess::media),
             std::make_shared<StandInMediaTool>(QStringLiteral("generate_video"), AgentToolAccess::media) };
}

// Conditions given outright; the tools of the other areas are the real ones.
AgentToolSetSources fixedSources(bool skills, bool key, bool signedIn)
{
    // Starting from the application's sources keeps whatever is not replaced below, such as the
    // administration tools.
    AgentToolSetSources sources = AgentToolSetSources::application();
    sources.hasEnabledSkills = [skills] { return skills; };
    // The context is ignored here, so a missing context has to be noticed by the tool set itself;
    // noContextMeansNoMediaTools relies on that.
    sources.serviceModelKey = [key](ModelContext *) {
        return key ? std::optional<QString>(QStringLiteral("sk-service")) : std::nullopt;
    };
    sources.isSignedInToService = [signedIn] { return signedIn; };
    sources.mediaTools = mediaTools;
    // With sign-in fixed to true these tools are offered even though they have no library behind
    // them; only their names count here.
    sources.characterTools = [] { return makeCharacterTools(nullptr); };
    return sources;
}

// Keeps the order of the tools, so comparing with an expected list fails on a moved tool as well
// as on a missing or extra one.
QStringList namesOf(const QList<AgentToolPtr> &tools)
{
    QStringList names;
    for (const AgentToolPtr &tool : tools)
        names << tool->definition().name;
    return names;
}

const QStringList kMedia{ "list_media_models", "generate_image", "generate_video" };
const QStringList kCharacters{ "corvina-list-characters", "corvina-create-characters", "corvina-delete-characters" };
const QStringList kAdministration{ "mcp_add", "mcp_remove", "skill_install", "skill_remove" };
// Without a project folder only "shell" remains of this group; the others need a workspace.
const QStringList kCode{ "read", "list", "glob", "grep", "write", "edit", "shell", "task" };

// Folder name and front matter name are the same, because the caller switches the skill by name
// and deletes it by folder. The file is flushed and closed when it goes out of scope, before the
// caller asks for the tools.
void writeSkill(const QString &folder, const QString &name)
{
    QDir().mkpath(folder + QLatin1Char('/') + name);
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral("/SKILL.md"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("---\nname: " + name.toUtf8() + "\ndescription: Does things.\n---\nBody\n");
}

} // namespace

class AgentToolSetTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_project;
    // Stays empty, so that the only skills the library can find are those a test writes itself.
    QTemporaryDir m_builtinSkills;

private slots:
    void initTestCase()
    {
        // The shell tool's description names the user's shell.
        qputenv("SHELL", "/bin/zsh");
        // Set before any test asks for skills, so built-in skills on the machine cannot add the
        // "skill" tool to an expected list.
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", m_builtinSkills.path().toUtf8());
        // The expected lists with mcp_add and mcp_remove need this supply; without one, as
        // applicationLeavesOutToolsThatCannotRunYet shows, those two names are missing.
        installMCPToolSupply();
    }

    // Each row gives the six inputs of situations() and the exact list of names. Lists are put
    // together in the order the set must keep: base, code tools, administration, then skill, media
    // and characters.
    void situations_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("codeMode");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("skills");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("expected");

        const int manual = int(AgentPermissionMode::manual);
        const int plan = int(AgentPermissionMode::plan);
        const QStringList base{ "webfetch", "todowrite" };
        // Seven names that depend on a condition rather than on the mode: one for skills, three
        // for the key and three for the sign-in.
        const QStringList everything = QStringList{ "skill" } + kMedia + kCharacters;

        QTest::newRow("chat, nothing") << manual << false << false << false << false << false << base;
        QTest::newRow("chat, everything") << manual << false << false << true << true << true << base + everything;
        QTest::newRow("chat, key only") << manual << false << false << false << true << false << base + kMedia;
        QTest::newRow("chat, signed in only") << manual << false << false << false << false << true << base + kCharacters;
        // Code mode without a folder still offers the shell and the administration tools: 2 + 1 +
        // 4 = 7 names.
        QTest::newRow("code, no folder")
            << manual << true << false << false << false << false << base + QStringList{ "shell" } + kAdministration;
        QTest::newRow("code, no folder, everything")
            << manual << true << false << true << true << true
            << base + QStringList{ "shell" } + kAdministration + everything;
        QTest::newRow("code, folder") << manual << true << true << false << false << false << base + kCode + kAdministration;
        // The fullest set: 2 base, 8 code, 4 administration and 7 conditional tools make 21 names.
        QTest::newRow("code, folder, everything")
            << manual << true << true << true << true << true << base + kCode + kAdministration + everything;
        // The function keeps folder and mode apart, though the controller never sends this.
        QTest::newRow("folder outside code mode") << manual << false << true << false << false << false << base + kCode;
        // These modes must offer the same list as manual mode; of the modes tested only plan
        // shortens it.
        for (const AgentPermissionMode mode :
             { AgentPermissionMode::acceptEdits, AgentPermissionMode::bypass, AgentPermissionMode::fullTrust })
            QTest::addRow("code, folder, everything, %s", rawValue(mode).toUtf8().constData())
                << int(mode) << true << true << true << true << true << base + kCode + kAdministration + everything;

        // Plan mode cuts the 21 names of the fullest set to 11. It drops write, edit, the four
        // administration tools, the two generating media tools and the creating and deleting
        // character tools, but keeps shell and task.
        QTest::newRow("plan, code, folder, everything")
            << plan << true << true << true << true << true
            << QStringList{ "webfetch", "todowrite", "read", "list", "glob", "grep", "shell", "task", "skill",
                            "list_media_models", "corvina-list-characters" };
        QTest::newRow("plan, code, folder")
            << plan << true << true << false << false << false
            << QStringList{ "webfetch", "todowrite", "read", "list", "glob", "grep", "shell", "task" };
        QTest::newRow("plan, code, no folder") << plan << true << false << false << false << false
                                               << QStringList{ "webfetch", "todowrite", "shell" };
        // The conditions still count in plan mode, but each group of media and character tools
        // shrinks to its listing tool.
        QTest::newRow("plan, chat, everything")
            << plan << false << false << true << true << true
            << QStringList{ "webfetch", "todowrite", "skill", "list_media_models", "corvina-list-characters" };
    }
    void situations()
    {
        QFETCH(int, mode);
        QFETCH(bool, codeMode);
        QFETCH(bool, folder);
        QFETCH(bool, skills);
        QFETCH(bool, key);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, expected);

        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        // No folder is passed as nullopt, not as an empty path.
        const std::optional<QString> workspace = folder ? std::optional<QString>(m_project.path()) : std::nullopt;
        const QList<AgentToolPtr> tools = makeAgentTools(AgentPermissionMode(mode), container->mainContext().get(),
                                                         workspace, codeMode, fixedSources(skills, key, signedIn));
        QCOMPARE(namesOf(tools), expected);

        // Built fresh for every reply.
        const QList<AgentToolPtr> again = makeAgentTools(AgentPermissionMode(mode), container->mainContext().get(),
                                                         workspace, codeMode, fixedSources(skills, key, signedIn));
        // Both lists are alive here, so an address cannot have been reused and different pointers
        // do mean different objects.
        for (qsizetype i = 0; i < tools.size(); ++i)
            QVERIFY(tools[i] != again[i]);
    }

    void noContextMeansNoMediaTools()
    {
        // The key is present, so the null context is the only thing that can keep the media tools
        // out.
        const QList<AgentToolPtr> tools =
            makeAgentTools(AgentPermissionMode::manual, nullptr, std::nullopt, false, fixedSources(false, true, false));
        QCOMPARE(namesOf(tools), QStringList({ "webfetch", "todowrite" }));
    }

    // A project folder that was deleted gives the code-mode set without a project.
    void missingProjectFolderCountsAsNone()
    {
        // Creating and then removing a temporary folder gives a path that is known not to exist.
        QTemporaryDir gone;
        const QString path = gone.path();
        QVERIFY(gone.remove());
        // The application's default sources are used here, so only the first three names are
        // compared; what follows them can depend on the state of the process.
        const QList<AgentToolPtr> tools = makeAgentTools(AgentPermissionMode::manual, nullptr, path, true);
        QCOMPARE(namesOf(tools).mid(0, 3), QStringList({ "webfetch", "todowrite", "shell" }));
        QVERIFY(!namesOf(tools).contains("task"));
        QVERIFY(!namesOf(tools).contains("read"));
        // The same call with an existing folder, as a counter-check: mid(2, 8) skips the two base
        // names and takes the eight code tools.
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, nullptr, m_project.path(), true)).mid(2, 8), kCode);
        // Outside code mode the missing folder leaves not even the shell.
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, nullptr, path, false, fixedSources(false, false, false))),
                 QStringList({ "webfetch", "todowrite" }));
    }

    // The application's own sources: the skill library, the keychain and the account store.
    void applicationConditions()
    {
        MemorySecretBackend backend;
        // Only a pointer is handed over, so the backend must outlive its use; it is reset at the
        // end of the test, before the local object goes away.
        KeychainStore::setBackend(&backend);
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        std::shared_ptr<ModelContext> context = container->mainContext();
        const QUuid id = QUuid::createUuid();
        // "cred-service" is the name under which the keychain calls below store this provider's
        // key.
        context->insert(std::make_unique<ProviderRecord>(id, "Service", ProviderKind::custom, ProviderCategory::chat,
                                                         "https://svc.example", QList<ModelOption>(), true,
                                                         "cred-service", QDateTime::currentDateTimeUtc()));
        QVERIFY(context->save());
        // Names the inserted record as the account's provider, by its UUID in upper case without
        // braces. The checks of the key below depend on this link.
        UserDefaults::standard().setString("account.providerID@local", id.toString(QUuid::WithoutBraces).toUpper());
        // A shared object whose changes outlast this test, so the username is cleared again
        // further down.
        AccountStore &account = AccountStore::shared();

        AgentToolSetSources sources = AgentToolSetSources::application();
        sources.mediaTools = mediaTools;
        sources.characterTools = [] { return makeCharacterTools(nullptr); };
        // Builds the set anew on each call, so a change of key, account or skills shows in the
        // next call with the same sources.
        const auto names = [&] {
            return namesOf(makeAgentTools(AgentPermissionMode::manual, context.get(), std::nullopt, false, sources));
        };
        // The starting point: no key, no sign-in and no skill. Each section below changes one
        // condition and then undoes it, so that one section's tools cannot show up in the next.
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));

        // A stored but empty key is no key.
        KeychainStore::save(QString(), "cred-service");
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        KeychainStore::save("sk-live", "cred-service");
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }) + kMedia);
        KeychainStore::remove("cred-service");

        // Signed in counts only while the session holds.
        account.setUsername(QStringLiteral("ada"));
        // The username alone would count as signed in; the expired flag must outweigh it.
        account.setSessionExpired(true);
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        account.setSessionExpired(false);
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }) + kCharacters);
        account.setUsername(std::nullopt);

        // One enabled skill brings the skill tool; switching it off takes it away.
        writeSkill(Skill::userSkillsDirectory(), QStringLiteral("notes"));
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite", "skill" }));
        Skill::setEnabled(false, QStringLiteral("notes"));
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        // Switched on again before the folder is deleted, so the last check can only pass because
        // the skill is gone and not because it is off.
        Skill::setEnabled(true, QStringLiteral("notes"));
        QDir(Skill::userSkillsDirectory() + QStringLiteral("/notes")).removeRecursively();
        // The folder was deleted directly on disk, so the cached skills are dropped before the set
        // is asked again.
        Skill::clearUserSkillsCache();
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));

        KeychainStore::setBackend(nullptr);
    }

    // Until their calls can do something the app offers no character tools, and no media tools
    // while media generation has not handed them over.
    void applicationLeavesOutToolsThatCannotRunYet()
    {
        // Media and character tools are left as the application supplies them. Key, context and
        // sign-in are all present, so nothing but these sources can explain the tools being
        // absent.
        AgentToolSetSources sources = AgentToolSetSources::application();
        sources.hasEnabledSkills = [] { return false; };
        sources.serviceModelKey = [](ModelContext *) { return std::optional<QString>(QStringLiteral("sk")); };
        sources.isSignedInToService = [] { return true; };
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, container->mainContext().get(), std::nullopt,
                                        false, sources)),
                 QStringList({ "webfetch", "todowrite" }));

        // Without an MCP supply installed there are no MCP administration tools to offer.
        const std::shared_ptr<MCPToolSupply> installed = MCPToolSupply::shared();
        MCPToolSupply::install(std::make_shared<EmptyMCPToolSupply>());
        // This is the list for code mode without a folder, less mcp_add and mcp_remove. The skill
        // administration tools do not depend on the supply.
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, nullptr, std::nullopt, true, sources)),
                 QStringList({ "webfetch", "todowrite", "shell", "skill_install", "skill_remove" }));
        MCPToolSupply::install(installed);
    }

    // One row for each expected definition, named after the tool, so a failure points at the tool
    // concerned. The access class is passed as an int.
    void definitionsAreExact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<int>("access");
        for (const test::ExpectedToolDefinition &row : test::expectedToolDefinitions())
            QTest::newRow(qPrintable(row.name)) << row.name << row.description << row.parameters << int(row.access);
    }
    void definitionsAreExact()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, parameters);
        QFETCH(int, access);

        // Every tool the set can offer, in the fullest situation.
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        const QList<AgentToolPtr> tools = makeAgentTools(AgentPermissionMode::manual, container->mainContext().get(),
                                                         m_project.path(), true, fixedSources(true, true, true));
        // Looked up by name rather than position, so this test does not depend on the order that
        // situations() checks.
        const AgentToolPtr tool = findTool(tools, name);
        QVERIFY2(tool, qPrintable(name));
        const AgentToolDefinition definition = tool->definition();
        QCOMPARE(definition.name, name);
        QCOMPARE(definition.description, description);
        QCOMPARE(definition.parametersJSON, parameters);
        QCOMPARE(int(tool->accessClass()), access);
        // Equal strings alone would also pass if the expected text had the same syntax error, so
        // the parameters are parsed as well.
        QVERIFY(nlohmann::json::accept(definition.parametersJSON.toStdString()));
    }

    void characterToolsAnswerTheGate()
    {
        // One set of arguments serves all three tools; "ids" gives the deleting tool something to
        // show in its summary.
        const AgentToolArguments arguments = { { "ids", { "A" } }, { "query", "x" } };
        const QList<AgentToolPtr> characters = makeCharacterTools(nullptr);
        // Fixes the order the indexes below rely on: 0 lists, 1 creates, 2 deletes.
        QCOMPARE(namesOf(characters), kCharacters);
        for (const AgentToolPtr &tool : characters)
            QVERIFY(!tool->isDangerousCall(arguments));
        QCOMPARE(characters[0]->summary(arguments), std::nullopt);
        QCOMPARE(characters[1]->summary(arguments), std::nullopt);
        // Without a library to name them, ids are shown as they are.
        QCOMPARE(characters[2]->summary(arguments), QStringLiteral("A"));
        QCOMPARE(characters[0]->ruleKey(arguments), QString());
        QCOMPARE(characters[1]->ruleKey(arguments), QString());
        // Deleting differs from the other two: it returns the special never key instead of an
        // empty one, and it always asks.
        QCOMPARE(characters[2]->ruleKey(arguments), neverRuleKey());
        QVERIFY(!characters[0]->alwaysAsks());
        QVERIFY(!characters[1]->alwaysAsks());
        QVERIFY(characters[2]->alwaysAsks());

        // A call that cannot do anything yet says so to the model instead of pretending.
        for (const AgentToolPtr &tool : characters) {
            AgentToolContext context;
            context.conversationID = QUuid::createUuid();
            // Runs the call through the general executor, so what is checked is the result the
            // model would get, with the outcome and the "Error: " prefix.
            const ToolResultPart result =
                test::await(executeToolCall(tool, QStringLiteral("c1"), arguments, context, CancelToken()));
            QCOMPARE(result.outcome, ToolResultPart::Outcome::error);
            QVERIFY2(result.output.startsWith(QStringLiteral("Error: ")) && result.output.contains("not available"),
                     qPrintable(result.output));
        }
    }
};

HALVERN_TEST(AgentToolSetTest)

#include "AgentToolSetTest.moc"
