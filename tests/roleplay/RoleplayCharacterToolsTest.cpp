/*
 * Runs the agent's three character tools through executeToolCall and compares the text they return
 * with what the service fake received and now stores. A call goes from the tool through the
 * library and the store to the fake; list(), create() and remove() wrap call(), which picks the
 * tool by its index. Tests of refused calls also compare the fake's request count before and
 * after. The last test leaves this path: it works on the shared account and the application's
 * installed tools, and so has to put both back at its end.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "agent/toolset/AgentToolSet.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/tools/RoleplayCharacterLibrary.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

// Ends each create reply that has per-character lines, even when every line is a failure. Calls
// refused as a whole and delete replies do not carry it.
const QString closing = QStringLiteral("They appear in the roleplay library (Roleplay mode → Characters) and on the web. "
                                       "Avatars can be uploaded or generated in each character's editor.");
// One text for both causes, a missing user name and an expired session.
const QString signInText =
    QStringLiteral("The user is not signed in to an DazirodAv account; the roleplay library needs one.");

// Keeps the order of the tools, so comparing the names also checks their order.
QStringList namesOf(const QList<AgentToolPtr> &tools)
{
    QStringList names;
    for (const AgentToolPtr &tool : tools)
        names << tool->definition().name;
    return names;
}

} // namespace

// The agent's character tools against the library store on the service fake: the sign-in
// check, the argument checks that fail a whole call, per-character result lines and the
// texts the model reads.
class RoleplayCharacterToolsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::optional<test::RoleplayStoreWorld> m_world;
    std::shared_ptr<RoleplayCharacterLibrary> m_library;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayCharacterLibrary &library() { return *m_library; }
    // Counts every request the fake has logged. A test reads it after its setup and again after
    // the call; equal numbers mean the call was refused without reaching the service.
    size_t requests() { return fake().core().log().size(); }

    // The text a tool call gives the model: its result, or "Error: " and the failure.
    QString call(int tool, const json &arguments)
    {
        // The index depends on the order makeCharacterTools() returns: 0 lists, 1 creates or
        // updates, 2 deletes. summariesNameTheCharacters uses the same positions, so reordering
        // the tools breaks both.
        const AgentToolPtr chosen = makeCharacterTools(m_library).at(tool);
        AgentToolContext context;
        context.conversationID = QUuid::createUuid();
        const ToolResultPart result = await(executeToolCall(chosen, QStringLiteral("c1"), arguments, context, CancelToken()));
        return result.output;
    }
    QString list(const json &arguments = json::object()) { return call(0, arguments); }
    // Takes only the array and adds the key itself. Tests of malformed arguments use call()
    // directly, so that they can leave the key out or give it another type.
    QString create(const json &characters) { return call(1, {{"characters", characters}}); }
    QString remove(const json &ids) { return call(2, {{"ids", ids}}); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
        m_library = std::make_shared<RoleplayCharacterLibrary>(m_world->store, *m_world->session.store);
    }
    void cleanup()
    {
        // The library was built on the world's store and account, so it is released while they
        // still exist.
        m_library.reset();
        m_world.reset();
    }

    // Some rows pair the signed-out state with arguments that are wrong as well. If the arguments
    // were checked first, those rows would get an argument error instead of the sign-in text.
    void signedOutFailsBeforeAnyArgumentCheck_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<json>("arguments");
        QTest::addColumn<bool>("expired");
        QTest::newRow("list, no name") << 0 << json::object() << false;
        QTest::newRow("create with bad arguments, expired") << 1 << json{{"characters", 3}} << true;
        QTest::newRow("delete with bad arguments, no name") << 2 << json{{"ids", json::array()}} << false;
        QTest::newRow("delete, expired") << 2 << json{{"ids", {"role-1"}}} << true;
    }
    void signedOutFailsBeforeAnyArgumentCheck()
    {
        QFETCH(int, tool);
        QFETCH(json, arguments);
        QFETCH(bool, expired);
        // The world from init() counts as signed in, and each branch takes away just one
        // condition, so either one alone must be enough to refuse the call.
        if (expired)
            m_world->session.store->setSessionExpired(true);
        else
            m_world->session.store->setUsername(std::nullopt);
        const size_t before = requests();
        QCOMPARE(call(tool, arguments), "Error: " + signInText);
        QCOMPARE(requests(), before);
    }

    void listShowsLinesAndMatchesNameAndDescription()
    {
        // Ten characters longer than the 80 a list line shows. Bo has no description, so his line
        // falls back to the prompt, cut to 80 with no ellipsis; Cy has neither, so his line ends
        // without a dash.
        const QString longPrompt = QString("p").repeated(90);
        fake().roleplay().addRole({{"id", "r1"}, {"name", "Ann"}, {"gender", "female"}, {"description", "A sailor"},
                                   {"prompt", "Sings"}, {"tags", {"ocean"}}});
        // The stored gender "Male" does not appear in Bo's line, while "female" and "tg" appear in
        // theirs: the list does not convert the letter case.
        fake().roleplay().addRole({{"id", "r2"}, {"name", "Bo"}, {"gender", "Male"}, {"builtin", true},
                                   {"temporary", true}, {"prompt", longPrompt.toStdString()}});
        fake().roleplay().addRole({{"id", "r3"}, {"name", "Cy"}, {"gender", "tg"}});
        // In the store's order, which is the service's (newest first here).
        QCOMPARE(list(), QStringLiteral("- id: r3 · Cy · tg\n- id: r2 · Bo · built-in · temporary — ") + longPrompt.left(80)
                             + QStringLiteral("\n- id: r1 · Ann · female — A sailor"));
        // The query is trimmed and matched without regard to case anywhere in the text, so "  SAIL
        // " finds "A sailor".
        QCOMPARE(list({{"query", "  SAIL "}}), QStringLiteral("- id: r1 · Ann · female — A sailor"));
        QCOMPARE(list({{"query", "b"}}), QStringLiteral("- id: r2 · Bo · built-in · temporary — ") + longPrompt.left(80));
        // "Sings" is Ann's prompt and "ocean" her tag; neither field is searched. The reply quotes
        // the query.
        QCOMPARE(list({{"query", "sings"}}), QStringLiteral("No character matches \"sings\"."));
        QCOMPARE(list({{"query", "ocean"}}), QStringLiteral("No character matches \"ocean\"."));
        // A query that is not text is ignored rather than refused: all three characters are
        // listed, which makes two line breaks.
        QCOMPARE(list({{"query", 4}}).count('\n'), 2);
        // Every call reads the library afresh.
        QCOMPARE(fake().core().count("GET", "workspace/api/roles"), size_t(6));
    }

    void listOfAnEmptyLibrary()
    {
        QCOMPARE(list(), QStringLiteral("The library is empty."));
    }

    void createRefusesWholeCallsBeforeAnyRequest_data()
    {
        QTest::addColumn<json>("arguments");
        QTest::addColumn<QString>("error");
        const QString notList = QStringLiteral("characters must be a non-empty array.");
        // One more than the limit, and each element is valid by itself, so only the count can
        // cause the refusal. createTenAndReportEach covers the largest allowed call.
        json eleven = json::array();
        for (int i = 0; i < 11; ++i)
            eleven.push_back({{"name", "N" + std::to_string(i)}, {"prompt", "p"}});
        QTest::newRow("missing") << json::object() << notList;
        QTest::newRow("empty") << json{{"characters", json::array()}} << notList;
        // The first element is a proper object, but the single text beside it refuses the whole
        // call, unlike a missing name or prompt, which fails only its own line.
        QTest::newRow("not objects") << json{{"characters", {{{"name", "A"}}, "B"}}} << notList;
        QTest::newRow("a text") << json{{"characters", "A"}} << notList;
        QTest::newRow("eleven") << json{{"characters", eleven}}
                                << QStringLiteral("At most 10 characters per call; split the rest into another call.");
    }
    void createRefusesWholeCallsBeforeAnyRequest()
    {
        QFETCH(json, arguments);
        QFETCH(QString, error);
        const size_t before = requests();
        QCOMPARE(call(1, arguments), "Error: " + error);
        QCOMPARE(requests(), before);
    }

    void createTenAndReportEach()
    {
        json ten = json::array();
        QStringList lines;
        for (int i = 1; i <= 10; ++i) {
            ten.push_back({{"name", "N" + std::to_string(i)}, {"prompt", "p"}});
            // The fake numbers new cards from role-1, and arg() fills both places of %1. The lines
            // must come in the order of the elements.
            lines << QStringLiteral("Created: N%1 (id: role-%1)").arg(i);
        }
        QCOMPARE(create(ten), (lines + QStringList{ closing }).join('\n'));
        QCOMPARE(fake().roleplay().roles().size(), size_t(10));
        // The test never refreshes the store itself, so the ten cards must have reached it through
        // the create call.
        QCOMPARE(m_world->store.roles().size(), 10);
    }

    void createChecksNamesAcrossTheCall()
    {
        const std::string ann = fake().roleplay().addRole({{"name", "Ann"}, {"prompt", "old"}});
        // Elements are handled in order against the names in use. Ann already holds role-1, so Zed
        // becomes role-2, and "zed " then clashes with him once trimmed and compared without case.
        // "ANN" fails although the element before it renamed Ann to Anna: the old name stays taken
        // for the rest of the call. A failure line starts with the name as given, hence the two
        // spaces after "zed", while the quoted name is trimmed. A name that is missing or not text
        // shows as "?".
        const QString result = create({{{"name", "Zed"}, {"prompt", "p"}},
                                       {{"name", "zed "}, {"prompt", "p"}},
                                       {{"id", ann}, {"name", "Anna"}},
                                       {{"name", "ANN"}, {"prompt", "p"}},
                                       {{"name", "Bo"}},
                                       {{"prompt", "p"}},
                                       {{"name", 3}, {"prompt", "p"}}});
        QCOMPARE(result, (QStringList{ "Created: Zed (id: role-2)",
                                       "Failed: zed  — the name \"zed\" is already used in the library",
                                       "Updated: Anna (id: role-1)",
                                       "Failed: ANN — the name \"ANN\" is already used in the library",
                                       "Failed: Bo — prompt is required",
                                       "Failed: ? — name is required",
                                       "Failed: ? — name is required",
                                       closing })
                             .join('\n'));
        // An update may leave the prompt out, and the stored one stays; only a new character, like
        // Bo above, must bring one.
        QCOMPARE(fake().roleplay().role(ann)->at("prompt"), json("old"));
    }

    void updatesKeepWhatTheyDoNotName()
    {
        const std::string id = fake().roleplay().addRole({{"name", "Ann"}, {"prompt", "Kind"}, {"gender", "female"},
                                                          {"avatar", "/a.png"}, {"alternateGreetings", {"Hi"}},
                                                          {"custom", 7}, {"tags", {"x"}}});
        const QString updated = QStringLiteral("Updated: %1 (id: ") + QString::fromStdString(id) + ")";
        // Changing only the letter case of a character's own name is no duplicate, because the
        // card being updated is not compared with itself.
        QCOMPARE(create({{{"id", id}, {"name", "ANN"}, {"description", "  Sailor  "}}}),
                 updated.arg("ANN") + "\n" + closing);
        json stored = *fake().roleplay().role(id);
        QCOMPARE(stored.at("prompt"), json("Kind"));
        QCOMPARE(stored.at("gender"), json("female"));
        QCOMPARE(stored.at("description"), json("Sailor"));
        QCOMPARE(stored.at("tags"), json({"x"}));
        QCOMPARE(stored.at("avatar"), json("/a.png"));
        QCOMPARE(stored.at("alternateGreetings"), json({"Hi"}));
        // An unknown gender is not reported as a failure. It is stored as "" and so replaces
        // "female", while the name set by the previous call stays.
        QCOMPARE(create({{{"id", id}, {"prompt", "New"}, {"gender", "robot"}}}), updated.arg("ANN") + "\n" + closing);
        stored = *fake().roleplay().role(id);
        QCOMPARE(stored.at("name"), json("ANN"));
        QCOMPARE(stored.at("gender"), json(""));
        // A prompt that is present but blank is refused, not treated as left out. The line shows
        // "?" because it uses the name in the element, not the stored one.
        QCOMPARE(create({{{"id", id}, {"prompt", "   "}}}), "Failed: ? — prompt is required\n" + closing);
        // An unknown id fails even with a name and a prompt; it does not fall back to creating a
        // character.
        QCOMPARE(create({{{"id", "nobody"}, {"name", "X"}, {"prompt", "p"}}}),
                 "Failed: X — no character with id nobody\n" + closing);
    }

    void newCharactersGetCleanFields()
    {
        // An empty id means a new character. Tags are trimmed, blank ones dropped, each cut to 20
        // characters and only the first six kept: the 24-character tag loses its last four, and
        // "7" is left out as the seventh, the blank one having taken no place.
        QCOMPARE(create({{{"id", ""}, {"name", "  Mira  "}, {"prompt", " Bold "}, {"gender", "Female"},
                          {"tags", {" one ", "", "twotwotwotwotwotwotwotwo", "3", "4", "5", "6", "7"}},
                          {"first_message", "Hello"}, {"example_dialogue", 5}}}),
                 "Created: Mira (id: role-1)\n" + closing);
        const json stored = *fake().roleplay().role("role-1");
        QCOMPARE(stored.at("name"), json("Mira"));
        QCOMPARE(stored.at("prompt"), json("Bold"));
        QCOMPARE(stored.at("gender"), json("female"));
        QCOMPARE(stored.at("firstMessage"), json("Hello"));
        QCOMPARE(stored.at("tags"), json({"one", "twotwotwotwotwotwotw", "3", "4", "5", "6"}));
        // A value of the wrong type is dropped without failing the character, and its key is not
        // stored at all.
        QVERIFY(!stored.contains("exampleDialogue"));
        QCOMPARE(create({{{"name", "Nix"}, {"prompt", "p"}}}), "Created: Nix (id: role-2)\n" + closing);
        // The two missing fields differ: gender is written as "", while tags stay absent.
        QCOMPARE(fake().roleplay().role("role-2")->at("gender"), json(""));
        QVERIFY(!fake().roleplay().role("role-2")->contains("tags"));
    }

    // Only editing is refused for built-in characters; deleteReportsEachID shows that they can be
    // deleted.
    void builtInCharactersAreNotEdited()
    {
        const std::string id = fake().roleplay().addRole({{"name", "Guide"}, {"prompt", "p"}, {"builtin", true}});
        QCOMPARE(create({{{"id", id}, {"prompt", "q"}}}),
                 "Failed: ? — built-in characters can't be edited; create a new one instead\n" + closing);
        QCOMPARE(fake().roleplay().role(id)->at("prompt"), json("p"));
    }

    void aServiceErrorFailsOnlyItsElement()
    {
        // The rule answers only the first POST, which is Ann's. That request makes no card, so Bo
        // still gets role-1, and the service's own error text ends up in Ann's line.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles").once().answer(
            FakeReply::json({{"error", "Names are resting"}}, 500)));
        const QString result = create({{{"name", "Ann"}, {"prompt", "p"}}, {{"name", "Bo"}, {"prompt", "p"}}});
        QCOMPARE(result, "Failed: Ann — Names are resting\nCreated: Bo (id: role-1)\n" + closing);
    }

    void deleteRefusesWholeCalls_data()
    {
        QTest::addColumn<json>("arguments");
        QTest::addColumn<QString>("error");
        const QString none = QStringLiteral("ids must be a non-empty array.");
        json eleven = json::array();
        for (int i = 0; i < 11; ++i)
            eleven.push_back("id" + std::to_string(i));
        QTest::newRow("missing") << json::object() << none;
        // Blank ids are dropped before the check for an empty list, so a list of nothing but
        // blanks counts as empty.
        QTest::newRow("blank only") << json{{"ids", {" ", ""}}} << none;
        // One element that is not text refuses the whole call, although "a" alone would be a
        // usable id.
        QTest::newRow("not texts") << json{{"ids", {"a", 1}}} << none;
        QTest::newRow("eleven distinct") << json{{"ids", eleven}} << QStringLiteral("At most 10 characters per call.");
    }
    void deleteRefusesWholeCalls()
    {
        QFETCH(json, arguments);
        QFETCH(QString, error);
        const size_t before = requests();
        QCOMPARE(call(2, arguments), "Error: " + error);
        QCOMPARE(requests(), before);
    }

    void deleteReportsEachID()
    {
        fake().roleplay().addRole({{"id", "r1"}, {"name", "Ann"}});
        fake().roleplay().addRole({{"id", "r2"}, {"name", "Guide"}, {"builtin", true}});
        fake().roleplay().addRole({{"id", "r3"}, {"name", "Cy"}});
        // The path names r3 itself, so the other deletions reach the fake's normal handling.
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/roles/r3").once().answer(
            FakeReply::json({{"error", "Cy is busy"}}, 500)));
        // Six ids give four lines, because "r1", " r1 " and "r1" are the same id once trimmed. The
        // lines are sorted before comparing, so this test does not fix their order.
        QStringList lines = remove({"r1", " r1 ", "r2", "nobody", "r3", "r1"}).split('\n');
        lines.sort();
        QCOMPARE(lines, (QStringList{ "Deleted: Ann", "Deleted: Guide (built-in; it won't be re-added)",
                                      "Failed: Cy — Cy is busy", "Not found: nobody" }));
        // Only Cy is left, since his deletion failed; the store must agree with the service and
        // still hold him too.
        QCOMPARE(fake().roleplay().roles().size(), size_t(1));
        QCOMPARE(m_world->store.roles().size(), 1);
    }

    void summariesNameTheCharacters()
    {
        fake().roleplay().addRole({{"id", "r1"}, {"name", "Ann"}});
        fake().roleplay().addRole({{"id", "r2"}});
        // The summary turns ids into names with the cards the store has loaded, so the refresh has
        // to come first.
        await(m_world->store.refresh(true));
        const QList<AgentToolPtr> tools = makeCharacterTools(m_library);
        // r2 has no name and leaves an empty place between two separators, while the unknown r9 is
        // shown as its id. Repeated ids are repeated here, although the deletion itself merges
        // them.
        QCOMPARE(tools[2]->summary({{"ids", {"r1", "r2", "r9", "r1"}}}), QStringLiteral("Ann、、r9、Ann"));
        QCOMPARE(tools[2]->summary({{"ids", json::array()}}), std::nullopt);
        QCOMPARE(tools[2]->summary({{"ids", {"r1", 2}}}), std::nullopt);
        // The name keeps its spaces, unlike the name a create call stores. Three elements give
        // only one separator, so not every element without a name gets a place.
        QCOMPARE(tools[1]->summary({{"characters", {{{"name", " A "}}, {{"prompt", "x"}}, {{"name", ""}}}}}),
                 QStringLiteral(" A 、"));
        QCOMPARE(tools[1]->summary({{"characters", {{{"prompt", "x"}}}}}), std::nullopt);
        QCOMPARE(tools[1]->summary({{"characters", {"A"}}}), std::nullopt);
        QCOMPARE(tools[0]->summary({{"query", "x"}}), std::nullopt);
    }

    // The application's tool set offers the installed tools only while the shared account is
    // signed in; plan mode keeps only the list tool.
    void aChatTurnOffersThemOnlyWhenSignedIn()
    {
        installCharacterTools();
        // installCharacterTools() is tied to this shared account and not to the world's own
        // session, so the test sets its user name and expiry itself before each comparison that
        // depends on them.
        AccountStore &account = AccountStore::shared();
        // Builds a fresh tool set each time, so every comparison sees the account as it is at that
        // moment.
        const auto names = [](AgentPermissionMode mode) {
            return namesOf(makeAgentTools(mode, nullptr, std::nullopt, false));
        };
        const QStringList characters{ "corvina-list-characters", "corvina-create-characters", "corvina-delete-characters" };
        account.setUsername(std::nullopt);
        QCOMPARE(names(AgentPermissionMode::manual), QStringList({ "webfetch", "todowrite" }));
        account.setUsername(QStringLiteral("ada"));
        account.setSessionExpired(false);
        QCOMPARE(names(AgentPermissionMode::manual), QStringList({ "webfetch", "todowrite" }) + characters);
        QCOMPARE(names(AgentPermissionMode::plan), QStringList({ "webfetch", "todowrite", "corvina-list-characters" }));
        // The user name is still set here, so the expired session alone must withdraw the tools.
        account.setSessionExpired(true);
        QCOMPARE(names(AgentPermissionMode::manual), QStringList({ "webfetch", "todowrite" }));
        // The account and the installed tools outlive this test object. They are put back so that
        // later tests in the same process start signed out and without the character tools.
        account.setUsername(std::nullopt);
        account.setSessionExpired(false);
        AgentToolSetSources::installCharacterTools({});
    }
};

HALVERN_TEST(RoleplayCharacterToolsTest)
#include "RoleplayCharacterToolsTest.moc"
