/*
 * Drives the skill install and remove tools as an agent would, with JSON arguments, and compares
 * the reply or error text. One HTTPS fake plays the service's web site and one HTTP fake plays
 * GitHub; both live for the whole class because their addresses are put in the environment once.
 * Each test, and each data row, gets a new InstallSandbox from init(), so installed skills do not
 * leak from one to the next. cleanup() then checks that no staging folder was left behind.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include "SkillInstallFixture.h"
#include "agent/skillinstall/SkillAdminTools.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::InstallSandbox;
using halvern::test::writeFile;
using halvern::test::writeSkill;

namespace {

// The call's result text, or "ERROR: " and the message it failed with.
QString call(AgentTool &tool, const nlohmann::json &arguments, std::optional<QString> workspace = std::nullopt)
{
    AgentToolContext context;
    context.workspace = std::move(workspace);
    // Both run() and await() stand inside the try, so a failure while starting and one from the
    // running call read the same. Errors that are not a LocalizedError pass through and fail the
    // test.
    try {
        return test::await(tool.run(arguments, context, CancelToken()));
    } catch (const LocalizedError &e) {
        return QStringLiteral("ERROR: ") + e.localizedDescription();
    }
}

// Comparing this whole list shows both that the expected skill is there and that nothing else is.
QStringList userNames()
{
    QStringList names;
    for (const Skill &s : Skill::userSkills())
        names.append(s.name);
    return names;
}

} // namespace

class SkillAdminToolsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_certificates;
    // The fakes are pointers because they can be built only in initTestCase(), once the
    // certificates exist.
    std::unique_ptr<FakeHttpServer> m_https;
    std::unique_ptr<FakeHttpServer> m_github;
    std::unique_ptr<InstallSandbox> m_box;
    size_t m_seen = 0; // requests of both fakes logged before the running test
    SkillInstallTool m_install;
    SkillRemoveTool m_remove;

    // Passed as the workspace too, so that "./set" finds what writeSkill() put here.
    QString sources() const { return m_box->sources.path(); }

private slots:
    void initTestCase()
    {
        const TestCertificates certificates = TestCertificates::create(m_certificates.path());
        certificates.trustInThisProcess();
        // The servers have to exist before their base URLs can go into the environment. The /api
        // and /raw prefixes let one GitHub fake tell the two services apart by path.
        m_https = std::make_unique<FakeHttpServer>(certificates.server);
        m_github = std::make_unique<FakeHttpServer>();
        qputenv("HALVERN_SERVICE_WEB_URL", m_https->baseUrl().toUtf8());
        qputenv("HALVERN_GITHUB_API_URL", (m_github->baseUrl() + "/api").toUtf8());
        qputenv("HALVERN_GITHUB_RAW_URL", (m_github->baseUrl() + "/raw").toUtf8());
    }

    void init()
    {
        m_box = std::make_unique<InstallSandbox>();
        m_https->clearRoutes();
        m_github->clearRoutes();
        // Request checks are made relative to this sum, so they count only what the running test
        // causes.
        m_seen = m_github->requestCount() + m_https->requestCount();
    }

    void cleanup()
    {
        // Looked up inside the sandbox, so it must come before the reset. If it fails, the method
        // returns here and the next init() replaces the old sandbox.
        QVERIFY(m_box->stagingFolders().isEmpty());
        m_box.reset();
    }

    void definitions()
    {
        const AgentToolDefinition install = m_install.definition();
        QCOMPARE(install.name, QString("skill_install"));
        QVERIFY(install.description.contains("(owner/repo, owner/repo/path, or a github.com URL)"));
        QVERIFY(install.description.endsWith("otherwise the list is returned without installing. The user confirms first."));
        QCOMPARE(install.parametersJSON,
                 QString("{\"type\":\"object\",\"properties\":{\"source\":{\"type\":\"string\",\"description\":\"Folder path, GitHub reference/URL, index URL, or \\\"official\\\"\"},\"skill\":{\"type\":\"string\",\"description\":\"Name of the skill to install when the source has several\"}},\"required\":[\"source\"]}"));
        QCOMPARE(m_remove.definition().parametersJSON,
                 QString("{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\":\"The skill's name\"}},\"required\":[\"name\"]}"));
        // The list type is spelled out because the two addresses have different pointer types and
        // could not be deduced to a common one.
        for (AgentTool *tool : std::initializer_list<AgentTool *>{&m_install, &m_remove}) {
            QCOMPARE(tool->accessClass(), AgentToolAccess::execute);
            QVERIFY(tool->alwaysAsks());
            // Even with arguments present the key is the one for "never", in line with
            // alwaysAsks(): no stored rule may stand in for the question.
            QCOMPARE(tool->ruleKey({{"name", "x"}, {"source", "y"}}), neverRuleKey());
            QVERIFY(!tool->isDangerousCall({}));
        }
        // The summary shows the source with its blanks as given, hence two blanks after the arrow.
        QCOMPARE(m_install.summary({{"source", " a/b "}, {"skill", "pdf"}}), std::optional<QString>("pdf \u2190  a/b "));
        // A skill that is not a string is treated as absent, so only the source is shown. For
        // removal, a name of the wrong type leaves no summary at all.
        QCOMPARE(m_install.summary({{"source", "a/b"}, {"skill", 1}}), std::optional<QString>("a/b"));
        QCOMPARE(m_remove.summary({{"name", "pdf"}}), std::optional<QString>("pdf"));
        QCOMPARE(m_remove.summary({{"name", 2}}), std::nullopt);
    }

    void sourcesThatFail_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expected");
        const QString unrecognized = "ERROR: Unrecognized source. Use a folder path, owner/repo[/path], a github.com URL, "
                                     "an https index.json URL, or \"official\".";
        QTest::newRow("no source") << "{\"skill\":\"x\"}" << "ERROR: source is required.";
        QTest::newRow("blank source") << "{\"source\":\" \\n \"}" << "ERROR: source is required.";
        QTest::newRow("source not a string") << "{\"source\":5}" << "ERROR: source is required.";
        // The keyword is matched with its case, and without a slash the word is no owner/repo
        // either.
        QTest::newRow("Official is a reference") << "{\"source\":\"Official\"}" << unrecognized;
        QTest::newRow("index address that is no URL") << "{\"source\":\"https://exa mple.org/index.json\"}"
                                                       << "ERROR: Invalid skill index URL: https://exa mple.org/index.json";
        // The message repeats the source as typed, not the path it resolved to.
        QTest::newRow("missing folder") << "{\"source\":\"./nowhere\"}" << "ERROR: Folder not found: ./nowhere";
        QTest::newRow("folder without skills") << "{\"source\":\"~/empty\"}" << "ERROR: No SKILL.md found under ~/empty.";
    }
    void sourcesThatFail()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, expected);
        // Needed by the "~/empty" row; mkpath() also succeeds when the folder is already there, so
        // repeating it for each row does no harm.
        QDir().mkpath(QDir::homePath() + "/empty");
        QCOMPARE(call(m_install, nlohmann::json::parse(arguments.toStdString()), sources()), expected);
        // All these sources must be turned down without a request to either server.
        QCOMPARE(m_github->requestCount() + m_https->requestCount(), m_seen);
    }

    void folderSourceChoosesAmongSkills()
    {
        // Created in the order c, a, b, so the sorted reply cannot come from the order of writing.
        writeSkill(sources(), "set/c", "gamma", "Third");
        writeSkill(sources(), "set/a", "Alpha", "First");
        writeSkill(sources(), "set/b", "beta", "Second");

        QCOMPARE(call(m_install, {{"source", "./set"}}, sources()),
                 QString("The source contains 3 skills; nothing was installed. Call again with `skill` set to one of:\n"
                         "- Alpha: First\n- beta: Second\n- gamma: Third"));
        // The sandbox removed this folder, so its absence shows that listing choices writes
        // nothing.
        QVERIFY(!QFileInfo::exists(InstallSandbox::skillsFolder()));
        QCOMPARE(call(m_install, {{"source", "./set"}, {"skill", "Zeta"}}, sources()),
                 QString("ERROR: No skill named \"Zeta\" in the source. Available: Alpha, beta, gamma"));
        // The skill name is matched without regard to case or outer blanks, while the reply uses
        // the skill's own spelling.
        QCOMPARE(call(m_install, {{"source", "./set"}, {"skill", " GAMMA "}}, sources()),
                 QString("Installed skill \"gamma\": Third It is enabled and can be loaded with the skill tool (or typed "
                         "as /gamma) from the next message."));
        QCOMPARE(userNames(), QStringList{"gamma"});
    }

    void relativeFoldersWithoutAProjectLieInTheHomeFolder()
    {
        writeSkill(QDir::homePath(), "one", "Solo", "Only one");
        QCOMPARE(SkillInstallTool::resolveSkillFolder("./one", std::nullopt), QDir::homePath() + "/one");
        // A path starting with ~ ignores the workspace, and x/.. is folded away although x does
        // not exist.
        QCOMPARE(SkillInstallTool::resolveSkillFolder("~/x/../one", sources()), QDir::homePath() + "/one");
        QCOMPARE(SkillInstallTool::resolveSkillFolder("../p", QString("/w/proj")), QString("/w/p"));
        // One skill and a name that is not its own: the failure still lists it.
        QCOMPARE(call(m_install, {{"source", "./one"}, {"skill", "other"}}),
                 QString("ERROR: No skill named \"other\" in the source. Available: Solo"));
        // With a single skill in the source, no `skill` argument is needed.
        QVERIFY(call(m_install, {{"source", "./one"}}).startsWith("Installed skill \"Solo\": Only one It is enabled"));
    }

    void officialAndIndexSources()
    {
        // The second entry has no description, which is allowed: it is listed with nothing after
        // the colon.
        const nlohmann::json index = {{"skills",
                                       {{{"name", "pdf"}, {"description", "Official PDF"}, {"files", {"SKILL.md"}}},
                                        {{"name", "xlsx"}, {"files", {"SKILL.md"}}}}}};
        m_https->on("GET", "/assets/skills/index.json", FakeReply::json(index));
        m_https->on("GET", "/ASSETS/SKILLS/INDEX.JSON", FakeReply::json(index));
        // This SKILL.md has no name field, so "pdf" in the install reply cannot come from its
        // front matter.
        m_https->on("GET", "/assets/skills/pdf/SKILL.md", FakeReply::text("---\ndescription: Official PDF\n---\nx"));
        QCOMPARE(call(m_install, {{"source", "official"}}),
                 QString("The source contains 2 skills; nothing was installed. Call again with `skill` set to one of:\n"
                         "- pdf: Official PDF\n- xlsx: "));
        // Upper-case scheme and ending: still an index address.
        const QString loud = m_https->baseUrl().replace("https", "HTTPS") + "/ASSETS/SKILLS/INDEX.JSON";
        QVERIFY(call(m_install, {{"source", loud.toStdString()}}).startsWith("The source contains 2 skills"));
        QVERIFY(call(m_install, {{"source", "official"}, {"skill", "PDF"}}).startsWith("Installed skill \"pdf\": Official PDF"));
        // The sandbox already holds a built-in "pdf", so two skills here would mean the installed
        // one failed to replace it.
        QCOMPARE(Skill::all().size(), 1); // the official copy stands in for the built-in skill
        QVERIFY(!Skill::all().first().isBuiltin);
    }

    void plainHttpJsonAddressIsAGitHubReference()
    {
        // Only https addresses count as an index. This one is read as owner "example.org" and
        // repository "index.json", which gives the path checked below. With the routes cleared,
        // the call ends in an error.
        const QString result = call(m_install, {{"source", "http://example.org/index.json"}});
        QVERIFY2(result.startsWith("ERROR: "), qPrintable(result));
        QCOMPARE(m_github->lastRequest()->path, std::string("/api/repos/example.org/index.json"));
        // Exactly one request in total: the lookup is not repeated and the HTTPS fake is not
        // asked.
        QCOMPARE(m_github->requestCount() + m_https->requestCount(), m_seen + 1);
    }

    void removal()
    {
        // The built-in "pdf" exists at this point but does not count as installed, so it can
        // neither be removed nor appear in the list.
        QCOMPARE(call(m_remove, {{"name", "pdf"}}), QString("ERROR: No installed skill named \"pdf\". Installed: (none)."));
        // writeSkill() returns the full folder path, so the source needs no workspace.
        call(m_install, {{"source", writeSkill(sources(), "m", "My Skill", "d").toStdString()}});
        call(m_install, {{"source", writeSkill(sources(), "n", "Other", "d").toStdString()}});
        QCOMPARE(call(m_remove, {{"name", "PDF"}}),
                 QString("ERROR: No installed skill named \"PDF\". Installed: My Skill, Other."));
        // Matching ignores case and outer blanks, so the refusal of "PDF" above was not a matter
        // of spelling.
        QCOMPARE(call(m_remove, {{"name", " my skill "}}), QString("Removed skill \"My Skill\"."));
        QCOMPARE(userNames(), QStringList{"Other"});
        // A name that is not a string is handled as an empty one and removes nothing.
        QCOMPARE(call(m_remove, {{"name", 3}}), QString("ERROR: No installed skill named \"\". Installed: Other."));
    }
};

HALVERN_TEST(SkillAdminToolsTest)

#include "SkillAdminToolsTest.moc"
