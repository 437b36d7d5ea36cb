#include "TestRegistry.h"

#include "agent/media/ListMediaModelsTool.h"
#include "agent/mcp/MCPToolSupply.h"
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
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace halvern;

namespace {

// Stands in for the generators of media generation, which carry only their kind here.
class StandInGenerator : public AgentTool {
public:
    explicit StandInGenerator(QString kind) : m_kind(std::move(kind)) {}
    AgentToolDefinition definition() const override
    {
        return { QStringLiteral("generate_") + m_kind, QString(), QStringLiteral("{}") };
    }
    AgentToolAccess accessClass() const override { return AgentToolAccess::media; }
    QCoro::Task<QString> run(AgentToolArguments, AgentToolContext, CancelToken) override { co_return QString(); }

private:
    QString m_kind;
};

QList<AgentToolPtr> mediaTools()
{
    return { std::make_shared<ListMediaModelsTool>(), std::make_shared<StandInGenerator>(QStringLiteral("image")),
             std::make_shared<StandInGenerator>(QStringLiteral("video")) };
}

// Conditions given outright; the tools of the other areas are the real ones.
AgentToolSetSources fixedSources(bool skills, bool key, bool signedIn)
{
    AgentToolSetSources sources = AgentToolSetSources::application();
    sources.hasEnabledSkills = [skills] { return skills; };
    sources.serviceModelKey = [key](ModelContext *) {
        return key ? std::optional<QString>(QStringLiteral("sk-service")) : std::nullopt;
    };
    sources.isSignedInToService = [signedIn] { return signedIn; };
    sources.mediaTools = mediaTools;
    sources.characterTools = makeCharacterTools;
    return sources;
}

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
const QStringList kCode{ "read", "list", "glob", "grep", "write", "edit", "shell", "task" };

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
    QTemporaryDir m_builtinSkills;

private slots:
    void initTestCase()
    {
        // The shell tool's description names the user's shell.
        qputenv("SHELL", "/bin/zsh");
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", m_builtinSkills.path().toUtf8());
        installMCPToolSupply();
    }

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
        const QStringList everything = QStringList{ "skill" } + kMedia + kCharacters;

        QTest::newRow("chat, nothing") << manual << false << false << false << false << false << base;
        QTest::newRow("chat, everything") << manual << false << false << true << true << true << base + everything;
        QTest::newRow("chat, key only") << manual << false << false << false << true << false << base + kMedia;
        QTest::newRow("chat, signed in only") << manual << false << false << false << false << true << base + kCharacters;
        QTest::newRow("code, no folder")
            << manual << true << false << false << false << false << base + QStringList{ "shell" } + kAdministration;
        QTest::newRow("code, no folder, everything")
            << manual << true << false << true << true << true
            << base + QStringList{ "shell" } + kAdministration + everything;
        QTest::newRow("code, folder") << manual << true << true << false << false << false << base + kCode + kAdministration;
        QTest::newRow("code, folder, everything")
            << manual << true << true << true << true << true << base + kCode + kAdministration + everything;
        // The function keeps folder and mode apart, though the controller never sends this.
        QTest::newRow("folder outside code mode") << manual << false << true << false << false << false << base + kCode;
        for (const AgentPermissionMode mode :
             { AgentPermissionMode::acceptEdits, AgentPermissionMode::bypass, AgentPermissionMode::fullTrust })
            QTest::addRow("code, folder, everything, %s", rawValue(mode).toUtf8().constData())
                << int(mode) << true << true << true << true << true << base + kCode + kAdministration + everything;

        QTest::newRow("plan, code, folder, everything")
            << plan << true << true << true << true << true
            << QStringList{ "webfetch", "todowrite", "read", "list", "glob", "grep", "shell", "task", "skill",
                            "list_media_models", "corvina-list-characters" };
        QTest::newRow("plan, code, folder")
            << plan << true << true << false << false << false
            << QStringList{ "webfetch", "todowrite", "read", "list", "glob", "grep", "shell", "task" };
        QTest::newRow("plan, code, no folder") << plan << true << false << false << false << false
                                               << QStringList{ "webfetch", "todowrite", "shell" };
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
        const std::optional<QString> workspace = folder ? std::optional<QString>(m_project.path()) : std::nullopt;
        const QList<AgentToolPtr> tools = makeAgentTools(AgentPermissionMode(mode), container->mainContext().get(),
                                                         workspace, codeMode, fixedSources(skills, key, signedIn));
        QCOMPARE(namesOf(tools), expected);

        // Built fresh for every reply.
        const QList<AgentToolPtr> again = makeAgentTools(AgentPermissionMode(mode), container->mainContext().get(),
                                                         workspace, codeMode, fixedSources(skills, key, signedIn));
        for (qsizetype i = 0; i < tools.size(); ++i)
            QVERIFY(tools[i] != again[i]);
    }

    void noContextMeansNoMediaTools()
    {
        const QList<AgentToolPtr> tools =
            makeAgentTools(AgentPermissionMode::manual, nullptr, std::nullopt, false, fixedSources(false, true, false));
        QCOMPARE(namesOf(tools), QStringList({ "webfetch", "todowrite" }));
    }

    // A project folder that was deleted gives the code-mode set without a project.
    void missingProjectFolderCountsAsNone()
    {
        QTemporaryDir gone;
        const QString path = gone.path();
        QVERIFY(gone.remove());
        const QList<AgentToolPtr> tools = makeAgentTools(AgentPermissionMode::manual, nullptr, path, true);
        QCOMPARE(namesOf(tools).mid(0, 3), QStringList({ "webfetch", "todowrite", "shell" }));
        QVERIFY(!namesOf(tools).contains("task"));
        QVERIFY(!namesOf(tools).contains("read"));
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, nullptr, m_project.path(), true)).mid(2, 8), kCode);
    }

    // The application's own sources: the skill library, the keychain and the account store.
    void applicationConditions()
    {
        MemorySecretBackend backend;
        KeychainStore::setBackend(&backend);
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        std::shared_ptr<ModelContext> context = container->mainContext();
        const QUuid id = QUuid::createUuid();
        context->insert(std::make_unique<ProviderRecord>(id, "Service", ProviderKind::custom, ProviderCategory::chat,
                                                         "https://svc.example", QList<ModelOption>(), true,
                                                         "cred-service", QDateTime::currentDateTimeUtc()));
        QVERIFY(context->save());
        UserDefaults::standard().setString("account.providerID@local", id.toString(QUuid::WithoutBraces).toUpper());
        AccountStore &account = AccountStore::shared();

        AgentToolSetSources sources = AgentToolSetSources::application();
        sources.mediaTools = mediaTools;
        sources.characterTools = makeCharacterTools;
        const auto names = [&] {
            return namesOf(makeAgentTools(AgentPermissionMode::manual, context.get(), std::nullopt, false, sources));
        };
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));

        // A stored but empty key is no key.
        KeychainStore::save(QString(), "cred-service");
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        KeychainStore::save("sk-live", "cred-service");
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }) + kMedia);
        KeychainStore::remove("cred-service");

        // Signed in counts only while the session holds.
        account.setUsername(QStringLiteral("ada"));
        account.setSessionExpired(true);
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        account.setSessionExpired(false);
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }) + kCharacters);
        account.setUsername(std::nullopt);

        // One enabled skill brings the skill tool; switching it off takes it away.
        writeSkill(m_builtinSkills.path(), QStringLiteral("notes"));
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite", "skill" }));
        Skill::setEnabled(false, QStringLiteral("notes"));
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));
        Skill::setEnabled(true, QStringLiteral("notes"));
        QDir(m_builtinSkills.path() + QStringLiteral("/notes")).removeRecursively();
        QCOMPARE(names(), QStringList({ "webfetch", "todowrite" }));

        KeychainStore::setBackend(nullptr);
    }

    // Until their calls can do something the app offers neither media nor character tools.
    void applicationLeavesOutToolsThatCannotRunYet()
    {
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
        QCOMPARE(namesOf(makeAgentTools(AgentPermissionMode::manual, nullptr, std::nullopt, true, sources)),
                 QStringList({ "webfetch", "todowrite", "shell", "skill_install", "skill_remove" }));
        MCPToolSupply::install(installed);
    }

    void definitionsAreExact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<int>("access");

        const int none = int(AgentToolAccess::none);
        const int network = int(AgentToolAccess::network);
        const int edit = int(AgentToolAccess::edit);
        const int execute = int(AgentToolAccess::execute);

        QTest::newRow("webfetch")
            << "webfetch"
            << "Fetch a web page over HTTP(S) and return its readable content. HTML is converted to plain text (format "
               "\"text\", default) or returned raw (format \"html\"). Use this when the user gives a URL or you need "
               "up-to-date information from a specific page. Output longer than 50,000 characters is truncated."
            << R"({"type":"object","properties":{"url":{"type":"string","description":"The http(s) URL to fetch"},"format":{"type":"string","enum":["text","html"],"description":"Return format, defaults to text"}},"required":["url"]})"
            << network;
        QTest::newRow("todowrite")
            << "todowrite"
            << "Create or update the to-do list for the current task. Always send the complete list (it replaces the "
               "previous one). Use it for multi-step work: mark exactly one item in_progress while working on it and "
               "mark items completed as soon as they are done."
            << R"({"type":"object","properties":{"todos":{"type":"array","description":"The full, updated to-do list","items":{"type":"object","properties":{"content":{"type":"string","description":"Short description of the task"},"status":{"type":"string","enum":["pending","in_progress","completed","cancelled"]}},"required":["content","status"]}}},"required":["todos"]})"
            << none;
        QTest::newRow("read")
            << "read"
            << "Read a text file in the project. Returns lines prefixed with their line numbers. Use offset/limit "
               "(1-based line numbers) for large files; at most 2000 lines are returned per call."
            << R"({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"offset":{"type":"integer","description":"First line to read (1-based)"},"limit":{"type":"integer","description":"Number of lines to read (default 2000)"}},"required":["path"]})"
            << none;
        QTest::newRow("list")
            << "list"
            << "List the entries of a directory in the project (directories end with /). Omit path for the project root."
            << R"({"type":"object","properties":{"path":{"type":"string","description":"Directory relative to the project folder"}}})"
            << none;
        QTest::newRow("glob")
            << "glob"
            << "Find files by name pattern, e.g. \"**/*.swift\" or \"src/**/test_*.py\". Returns paths relative to the "
               "project, most recently modified first (max 300). Skips .git, node_modules, build output."
            << R"({"type":"object","properties":{"pattern":{"type":"string","description":"Glob pattern (* within a folder, ** across folders)"},"path":{"type":"string","description":"Directory to search in (default: project root)"}},"required":["pattern"]})"
            << none;
        QTest::newRow("grep")
            << "grep"
            << "Search file contents with a regular expression. Returns \"path:line: text\" (max 200 matches). Use "
               "include to limit file names, e.g. \"*.swift\"."
            << R"({"type":"object","properties":{"pattern":{"type":"string","description":"Regular expression"},"path":{"type":"string","description":"Directory to search in (default: project root)"},"include":{"type":"string","description":"File name glob, e.g. *.ts"},"ignore_case":{"type":"boolean"}},"required":["pattern"]})"
            << none;
        QTest::newRow("write")
            << "write"
            << "Create a file or overwrite it entirely with new content. Prefer `edit` for changing part of an existing "
               "file. Read a file before overwriting it. Returns a diff of the change."
            << R"({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"content":{"type":"string","description":"The complete new file content"}},"required":["path","content"]})"
            << edit;
        QTest::newRow("edit")
            << "edit"
            << "Replace exact text in a file. old_string must match the file exactly (including indentation) and be "
               "unique, unless replace_all is true. Read the file first. Returns a diff of the change."
            << R"({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"old_string":{"type":"string","description":"Exact text to replace"},"new_string":{"type":"string","description":"Replacement text"},"replace_all":{"type":"boolean","description":"Replace every occurrence"}},"required":["path","old_string","new_string"]})"
            << edit;
        QTest::newRow("shell")
            << "shell"
            << QString::fromUtf8("Run a shell command in the project folder, or in the user's home folder when no "
                                 "project is selected (zsh, with the user's PATH). Use it for builds, tests, git and "
                                 "other CLI tools, including installing them \xE2\x80\x94 not for reading or editing "
                                 "files (use read / edit). Default timeout 120 s, max 600 s. Output longer than 30,000 "
                                 "characters keeps the beginning and the end.")
            << R"({"type":"object","properties":{"command":{"type":"string","description":"The command to run"},"description":{"type":"string","description":"5-10 words on what it does, shown to the user"},"timeout_seconds":{"type":"integer","description":"Timeout in seconds (default 120, max 600)"}},"required":["command"]})"
            << execute;
        QTest::newRow("task")
            << "task"
            << QString::fromUtf8(
                   "Launch a sub-agent with a fresh context to explore the project and report back. Use it for broad, "
                   "self-contained research \xE2\x80\x94 finding where something is implemented, tracing how a feature "
                   "works across many files, surveying usages \xE2\x80\x94 so that the large amount of file content it "
                   "reads stays out of this conversation. The sub-agent can only read files (read, list, glob, grep); "
                   "it cannot edit files, run commands or browse the web. Give it complete, self-contained "
                   "instructions (it does not see this conversation) and say exactly what the report should contain. "
                   "Don't use it for a single file you already know; read that file directly.")
            << R"({"type":"object","properties":{"description":{"type":"string","description":"A short (3-6 word) summary of the task"},"prompt":{"type":"string","description":"Complete instructions for the sub-agent, including what to report back"}},"required":["description","prompt"]})"
            << none;
        QTest::newRow("mcp_add")
            << "mcp_add"
            << QString::fromUtf8(
                   "Add an MCP server to this app's settings (Settings \xE2\x86\x92 MCP) so its tools become available "
                   "in the next message. Use transport \"stdio\" for a local command (e.g. npx / uvx) or \"http\" for "
                   "a Streamable HTTP URL. A server with the same name is updated. The user confirms before anything "
                   "is saved.")
            << R"({"type":"object","properties":{"name":{"type":"string","description":"Short display name, e.g. filesystem or ark-docs"},"transport":{"type":"string","enum":["stdio","http"],"description":"stdio = local command, http = Streamable HTTP URL"},"command":{"type":"string","description":"stdio: the executable, e.g. npx"},"args":{"type":"array","items":{"type":"string"},"description":"stdio: command arguments"},"env":{"type":"object","additionalProperties":{"type":"string"},"description":"stdio: extra environment variables"},"url":{"type":"string","description":"http: the server URL, e.g. https://mcp.example.com/mcp/"},"headers":{"type":"object","additionalProperties":{"type":"string"},"description":"http: extra request headers, e.g. Authorization"}},"required":["name","transport"]})"
            << execute;
        QTest::newRow("mcp_remove")
            << "mcp_remove"
            << "Remove a user-added MCP server from this app's settings by name. The user confirms first."
            << R"({"type":"object","properties":{"name":{"type":"string","description":"The server's display name"}},"required":["name"]})"
            << execute;
        QTest::newRow("skill_install")
            << "skill_install"
            << "Install a skill (a folder with SKILL.md) into this app so it can be loaded with the skill tool from the "
               "next message. source: a local folder path, a GitHub repo or subfolder (owner/repo, owner/repo/path, "
               "or a github.com URL), an https URL of a skill index (index.json), or \"official\" for this app's "
               "official skill index. When the source contains several skills, pass `skill` to pick one; otherwise "
               "the list is returned without installing. The user confirms first."
            << R"({"type":"object","properties":{"source":{"type":"string","description":"Folder path, GitHub reference/URL, index URL, or \"official\""},"skill":{"type":"string","description":"Name of the skill to install when the source has several"}},"required":["source"]})"
            << execute;
        QTest::newRow("skill_remove")
            << "skill_remove"
            << "Remove a user-installed skill from this app by name (built-in skills cannot be removed). The user "
               "confirms first."
            << R"({"type":"object","properties":{"name":{"type":"string","description":"The skill's name"}},"required":["name"]})"
            << execute;
        QTest::newRow("skill")
            << "skill"
            << "Load a skill listed in <available_skills>: returns its full instructions and the list of files it "
               "ships with. Pass `file` (a path relative to the skill directory, e.g. \"references/image-gen.md\") to "
               "read one of those files."
            << R"({"type":"object","properties":{"name":{"type":"string","description":"The skill name from <available_skills>"},"file":{"type":"string","description":"Optional file inside the skill directory to read"}},"required":["name"]})"
            << none;
        QTest::newRow("list_media_models")
            << "list_media_models"
            << "List the image and video generation models available to the user on DazirodAv, with each model's "
               "parameters (name, allowed values, default) and which one is the default. Call this before "
               "generate_image / generate_video when the user asks for a specific model, size, aspect ratio, "
               "duration or resolution."
            << R"({"type":"object","properties":{"kind":{"type":"string","enum":["image","video"],"description":"Only list this kind; omit for both"}}})"
            << none;
        QTest::newRow("corvina-list-characters")
            << "corvina-list-characters"
            << "List the characters in the user's DazirodAv roleplay library (id, name, gender, one-line description, "
               "temporary flag). Call this before corvina-create-characters or corvina-delete-characters to avoid "
               "duplicate names, or to find the id of a character the user wants to change."
            << R"({"type":"object","properties":{"query":{"type":"string","description":"Optional text to filter by name or description"}}})"
            << none;
        QTest::newRow("corvina-create-characters")
            << "corvina-create-characters"
            << QString::fromUtf8(
                   "Create characters in the user's DazirodAv roleplay library (synced with the web version), or "
                   "update one by passing its id. Use it when the user asks to make roleplay characters, or to turn a "
                   "character description, novel excerpt, or another app's character card into library characters, "
                   "so they don't have to copy fields by hand. Rules: write every field in the user's language; "
                   "`prompt` is the core setting (personality, background, speech style, boundaries \xE2\x80\x94 "
                   "second person or third person, 150\xE2\x80\x93" "600 characters); `appearance` is concrete and "
                   "visual (used for avatars and portraits); `likes` / `dislikes` are short comma-separated phrases "
                   "(the judge model uses them for affection changes); `first_message` is an in-character opening "
                   "line; keep everything suitable for general audiences. Names must be unique in the library (call "
                   "corvina-list-characters first). The user confirms before anything is saved. Avatars are not "
                   "generated here; tell the user they can generate or upload one in the character editor.")
            << R"({"type":"object","properties":{"characters":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"object","properties":{"id":{"type":"string","description":"Only to update an existing character (from corvina-list-characters)"},"name":{"type":"string","description":"Unique display name, max 30 characters"},"gender":{"type":"string","enum":["male","female","tg"]},"description":{"type":"string","description":"One-line identity, max 100 characters"},"prompt":{"type":"string","description":"Core setting: personality, background, speech style, boundaries"},"appearance":{"type":"string","description":"Concrete visual appearance"},"likes":{"type":"string","description":"Short phrases the character likes"},"dislikes":{"type":"string","description":"Short phrases the character dislikes"},"first_message":{"type":"string","description":"Opening line said in character when a story starts"},"example_dialogue":{"type":"string","description":"A few lines showing how the character talks"},"tags":{"type":"array","items":{"type":"string"},"description":"Up to 6 short tags"}},"required":["name","prompt"]}}},"required":["characters"]})"
            << edit;
        const QString nine(9, QLatin1Char(' '));
        const QString eight(8, QLatin1Char(' '));
        QTest::newRow("corvina-delete-characters")
            << "corvina-delete-characters"
            << "Permanently delete characters from the user's DazirodAv roleplay library by id (get ids from" + nine
                   + "corvina-list-characters). Only use it when the user clearly asks to delete specific characters; "
                     "never to" + nine + "\"clean up\" on your own. Deleted characters cannot be recovered; stories "
                     "that already use them keep their" + nine + "copies. The user confirms every call. At most 10 "
                     "per call."
            << R"({"type":"object","properties":{"ids":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"string"},)"
                   + eight + R"("description":"Character ids to delete"}},"required":["ids"]})"
            << edit;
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
        const AgentToolPtr tool = findTool(tools, name);
        QVERIFY2(tool, qPrintable(name));
        const AgentToolDefinition definition = tool->definition();
        QCOMPARE(definition.name, name);
        QCOMPARE(definition.description, description);
        QCOMPARE(definition.parametersJSON, parameters);
        QCOMPARE(int(tool->accessClass()), access);
        QVERIFY(nlohmann::json::accept(definition.parametersJSON.toStdString()));
    }

    void characterAndMediaToolsAnswerTheGate()
    {
        const AgentToolArguments arguments = { { "ids", { "A" } }, { "query", "x" } };
        const QList<AgentToolPtr> characters = makeCharacterTools();
        QCOMPARE(namesOf(characters), kCharacters);
        for (const AgentToolPtr &tool : characters) {
            QCOMPARE(tool->summary(arguments), std::nullopt);
            QVERIFY(!tool->isDangerousCall(arguments));
        }
        QCOMPARE(characters[0]->ruleKey(arguments), QString());
        QCOMPARE(characters[1]->ruleKey(arguments), QString());
        QCOMPARE(characters[2]->ruleKey(arguments), neverRuleKey());
        QVERIFY(!characters[0]->alwaysAsks());
        QVERIFY(!characters[1]->alwaysAsks());
        QVERIFY(characters[2]->alwaysAsks());

        ListMediaModelsTool list;
        QCOMPARE(list.summary({ { "kind", "image" } }), std::nullopt);
        QCOMPARE(list.ruleKey({ { "kind", "image" } }), QString());
        QVERIFY(!list.alwaysAsks());

        // A call that cannot do anything yet says so to the model instead of pretending.
        for (const AgentToolPtr &tool : characters + QList<AgentToolPtr>{ std::make_shared<ListMediaModelsTool>() }) {
            AgentToolContext context;
            context.conversationID = QUuid::createUuid();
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
