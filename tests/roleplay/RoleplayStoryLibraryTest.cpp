/*
 * Creates, renames and deletes stories and syncs a role's reference images through a
 * RoleplayStore, then compares three views: the store's lists, the story objects it hands out and
 * the requests the fake service logged. Test data goes into the fake's world first and mostly
 * reaches the store through an awaited refresh. Failures come from one-time rules that must be
 * added before the call they are meant for. Many checks read positions in the lists, which rely on
 * the newest entry being in front.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QPointer>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// Stories made, renamed and deleted through the library store against the service fake's
// world: openings of single and group stories, failures that store nothing, and the temporary
// characters that go with a deleted story.
class RoleplayStoryLibraryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // Opening lines are sent as ordinary messages, so this returns the message posts of whichever
    // story they went to. No test here sends other messages.
    std::vector<ServiceLogEntry> openingPosts()
    {
        return fake().core().requests("POST", "workspace/api/sessions/{id}/messages");
    }
    // Builds a story config with the user as first participant, so characters[i] becomes
    // participant i + 1. The user entry is there even with no characters, which lets a test show
    // that it gets no opening.
    static json castOf(const json &characters)
    {
        json cast = json::array({{{"id", "user"}, {"isUser", true}, {"name", "Me"}}});
        for (const json &character : characters)
            cast.push_back(character);
        return {{"participants", cast}};
    }
    // Keeps the list's order, so comparing names also catches roles that moved.
    static QStringList namesOf(const QList<RoleCard> &roles)
    {
        QStringList names;
        for (const RoleCard &role : roles)
            names << role.name();
        return names;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
    }
    void cleanup()
    {
        // Ends the store and its session while the fake they talk to is still running.
        m_world.reset();
    }

    void openingsOfNewStories_data()
    {
        QTest::addColumn<json>("characters");
        QTest::addColumn<QStringList>("openings");
        QTest::addColumn<bool>("marked");
        // The spaces and the line break check trimming: "  Welcome in.\n" must be sent as "Welcome
        // in."
        const json ann = {{"id", "p_ann"}, {"name", "Ann"}, {"firstMessage", "  Welcome in.\n"}};
        // The first message is blank once trimmed, so the first alternate greeting takes its
        // place, trimmed as well: " Hey. " becomes "Hey." The second greeting goes unused.
        const json greeter = {{"id", "p_bo"}, {"name", "Bo"}, {"firstMessage", "  "},
                              {"alternateGreetings", json::array({" Hey. ", "Hi."})}};
        const json silent = {{"id", "p_cy"}, {"name", "Cy"}};
        QTest::newRow("one character") << json::array({ann}) << QStringList{"Welcome in."} << false;
        QTest::newRow("one character with greetings") << json::array({greeter}) << QStringList{"Hey."} << false;
        // With neither a first message nor greetings, no message is sent at all, not an empty one.
        QTest::newRow("one silent character") << json::array({silent}) << QStringList{} << false;
        QTest::newRow("no character") << json::array() << QStringList{} << false;
        // From two characters on, creation posts no opening, even though these have texts. It only
        // records the story's id in pendingOpenings.
        QTest::newRow("two characters") << json::array({ann, greeter}) << QStringList{} << true;
        QTest::newRow("three characters") << json::array({ann, greeter, silent}) << QStringList{} << true;
    }
    void openingsOfNewStories()
    {
        QFETCH(json, characters);
        QFETCH(QStringList, openings);
        QFETCH(bool, marked);
        // With an older story in the list, the check for index 0 below shows that the created one
        // goes in front.
        fake().roleplay().addStory({{"title", "Older"}});
        await(store().refresh());
        const RoleplaySession created = await(store().createStory("Tale", "corvina-1", castOf(characters)));
        QCOMPARE(created.title(), QString("Tale"));
        QCOMPARE(created.model(), QString("corvina-1"));
        QCOMPARE(created.roleplayConfig(), castOf(characters));
        QCOMPARE(store().sessions()[0], created);
        QCOMPARE(store().sessions().size(), 2);
        QCOMPARE(store().pendingOpenings.contains(created.id()), marked);
        // Creating a story adds it to the list but makes no story object; that comes with the
        // first call of story().
        QVERIFY(!store().stories().contains(created.id()));
        const json sent = fake().core().requests("POST", "workspace/api/sessions").at(0).request.json.value();
        // Compares the whole body, so an extra or changed field fails too. The config must go out
        // just as it was given.
        QCOMPARE(sent, json({{"kind", "roleplay"}, {"title", "Tale"}, {"model", "corvina-1"},
                             {"roleplayConfig", castOf(characters)}}));
        const auto posts = openingPosts();
        QCOMPARE(int(posts.size()), openings.size());
        // Only rows with a single character post anything, so post i belongs to character i.
        for (size_t i = 0; i < posts.size(); ++i) {
            const json line = posts[i].request.json.value();
            QCOMPARE(line, json({{"role", "assistant"},
                                 {"content", openings[int(i)].toStdString()},
                                 {"participantId", characters[i]["id"]}}));
        }
        QCOMPARE(int(fake().roleplay().messages(created.id().toStdString()).size()), openings.size());
        // The service names each opening's speaker after its participant: the bubble shows who speaks.
        RoleplayStory *story = store().story(created.id());
        // Goes through the service again, so the messages checked next are those it stored, not a
        // local copy.
        await(story->load());
        QCOMPARE(int(story->messages().size()), openings.size());
        for (int i = 0; i < openings.size(); ++i) {
            QCOMPARE(story->messages()[i].characterName(), QString::fromStdString(characters[i]["name"].get<std::string>()));
            QCOMPARE(story->messages()[i].participantID(), QString::fromStdString(characters[i]["id"].get<std::string>()));
        }
    }

    void aFailedOpeningLineKeepsTheStory()
    {
        // The story already exists on the service when its opening is refused. createStory
        // therefore returns it and keeps it in the list instead of failing, and the single post
        // shows that the line isn't sent again.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/sessions/{id}/messages").once().answer(
            FakeReply::json({{"error", "No"}}, 500)));
        const json config = castOf(json::array({{{"id", "p_ann"}, {"firstMessage", "Hi"}}}));
        const RoleplaySession created = await(store().createStory("Tale", "m", config));
        QCOMPARE(test::idsOf(store().sessions()), QStringList{created.id()});
        QCOMPARE(openingPosts().size(), size_t(1));
    }

    void aRefusedCreationStoresNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<json>("answer");
        QTest::newRow("refused") << 500 << json{{"error", "Full"}};
        // A success status alone isn't enough: without a session in the body there is no story to
        // store.
        QTest::newRow("no session in the reply") << 200 << json{{"ok", true}};
    }
    void aRefusedCreationStoresNothing()
    {
        QFETCH(int, status);
        QFETCH(json, answer);
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/sessions").once().answer(FakeReply::json(answer, status)));
        // Two characters, because a successful creation would then mark the story in
        // pendingOpenings. With one, that list would be empty anyway and the check would show
        // nothing.
        const json config = castOf(json::array({{{"id", "p_ann"}, {"firstMessage", "Hi"}},
                                                {{"id", "p_bo"}, {"firstMessage", "Yo"}}}));
        const auto failure = test::failureOf([&] { await(store().createStory("Tale", "m", config)); });
        QVERIFY(failure);
        // The error type is checked for the incomplete reply only; for the refused row it is
        // enough that the call fails.
        if (status == 200)
            QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
        QVERIFY(store().sessions().isEmpty() && store().pendingOpenings.isEmpty());
        QVERIFY(openingPosts().empty());
    }

    void signedOutCallsFailWithTheExpiredSession()
    {
        m_world->session.store->setSessionExpired(true);
        // The session check comes before all else in these calls: the ids don't exist and the
        // config is empty, yet each fails with the expired session and nothing is sent.
        for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
                 [&] { await(store().createStory("T", "m", json::object())); },
                 [&] { await(store().renameSession("story-1", "T")); },
                 [&] { await(store().deleteSession("story-1")); }}) {
            const auto failure = test::failureOf(call);
            QCOMPARE(test::errorAs<AccountError>(failure).value().kind(), AccountError::Kind::sessionExpired);
        }
        QVERIFY(fake().core().log().empty());
    }

    void renamingReplacesTheStoryInPlace()
    {
        // Added first, so it is at index 1 behind "Newer" after the refresh. Finding the new title
        // there shows that renaming doesn't move a story to the front.
        const std::string id = fake().roleplay().addStory({{"title", "Old"}});
        fake().roleplay().addStory({{"title", "Newer"}});
        await(store().refresh());
        // Made before the rename, so it starts with the old title and the rename has to update it
        // along with the list.
        RoleplayStory *story = store().story(QString::fromStdString(id));
        await(store().renameSession(QString::fromStdString(id), "Fresh"));
        QCOMPARE(store().sessions()[1].title(), QString("Fresh"));
        QCOMPARE(story->session()->title(), QString("Fresh"));
        QCOMPARE(fake().roleplay().story(id)->at("title"), json("Fresh"));

        // The service accepts the request but sends no session back. The new title is then taken
        // over nowhere: both the list and the story object stay at "Fresh".
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/sessions/{id}").once().answer(
            FakeReply::json({{"ok", true}})));
        const auto failure = test::failureOf([&] { await(store().renameSession(QString::fromStdString(id), "Lost")); });
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
        QCOMPARE(store().sessions()[1].title(), QString("Fresh"));
        QCOMPARE(story->session()->title(), QString("Fresh"));
    }

    void deletingDropsOnlyThatStorysTemporaryCharacters()
    {
        const std::string doomed = fake().roleplay().addStory({{"title", "Doomed"}});
        const std::string other = fake().roleplay().addStory({{"title", "Other"}});
        // A role goes with the story only if it is temporary and comes from that story. Each of
        // the other three misses one condition: "Kept" isn't temporary, "Elsewhere" comes from the
        // other story and "Nowhere" has an empty origin.
        fake().roleplay().addRole({{"name", "Kept"}, {"originSessionId", doomed}});
        fake().roleplay().addRole({{"name", "Elsewhere"}, {"temporary", true}, {"originSessionId", other}});
        fake().roleplay().addRole({{"name", "Made here"}, {"temporary", true}, {"originSessionId", doomed}});
        fake().roleplay().addRole({{"name", "Nowhere"}, {"temporary", true}, {"originSessionId", ""}});
        await(store().refresh());
        const QStringList before = namesOf(store().roles());
        // A weak pointer, since the object leaves the library during the delete and is destroyed
        // later.
        QPointer<RoleplayStory> story = store().story(QString::fromStdString(doomed));
        const TaskHandle turn = test::runningTurn();
        story->setTask(turn);

        await(store().deleteSession(QString::fromStdString(doomed)));
        QVERIFY(turn.isCancelled());
        QCOMPARE(test::idsOf(store().sessions()), QStringList{QString::fromStdString(other)});
        QVERIFY(!store().stories().contains(QString::fromStdString(doomed)));
        // Taken from the list before the delete, so the remaining roles must also keep their
        // order.
        QStringList expected = before;
        expected.removeAll("Made here");
        QCOMPARE(namesOf(store().roles()), expected);
        // A screen may still show the deleted story through a weak pointer: it is out of the
        // library, asks the service nothing more, and goes once nothing runs on it.
        QVERIFY(story && !story->store() && story->refusesWork());
        // Counts the requests for this very story, so that the load below can be shown to add
        // none.
        const size_t fetches = fake().core().count("GET", "workspace/api/sessions/" + doomed);
        await(story->load());
        QCOMPARE(fake().core().count("GET", "workspace/api/sessions/" + doomed), fetches);
        // The object may already be gone when the load returns, hence the null check before asking
        // it for an error.
        QVERIFY(!story || !story->errorMessage());
        QTRY_VERIFY(story.isNull());
        QCOMPARE(test::idsOf(store().sessions()), QStringList{QString::fromStdString(other)});
        // Asking for the same id again makes a new object that accepts work. The refusal belonged
        // to the old object, not to the id.
        QVERIFY(!store().story(QString::fromStdString(doomed))->refusesWork());
    }

    void aFailedDeleteKeepsTheStoryWithItsTurnStopped()
    {
        const std::string id = fake().roleplay().addStory({{"title", "Tale"}});
        fake().roleplay().addRole({{"name", "Made here"}, {"temporary", true}, {"originSessionId", id}});
        await(store().refresh());
        RoleplayStory *story = store().story(QString::fromStdString(id));
        const TaskHandle turn = test::runningTurn();
        story->setTask(turn);
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/sessions/{id}").once().answer(
            FakeReply::json({{"error", "Locked"}}, 409)));
        // The turn is stopped although the service refuses the delete, and the refusal doesn't
        // bring it back. The list, the story object and its temporary character stay.
        const auto failure = test::failureOf([&] { await(store().deleteSession(QString::fromStdString(id))); });
        QCOMPARE(test::errorAs<RoleplayAPI::ServerError>(failure)->message(), QString("Locked"));
        QVERIFY(turn.isCancelled());
        QCOMPARE(store().sessions().size(), 1);
        // Compares pointers: screens that hold this story keep a valid object after the failed
        // delete.
        QCOMPARE(store().story(QString::fromStdString(id)), story);
        QCOMPARE(store().roles().size(), 1);
    }
    void referencesFollowTheEditor()
    {
        const std::string roleID = fake().roleplay().addRole({{"name", "Ann"}});
        await(store().refresh());
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // "f" of "first" is one. The length is given by hand: 4 + 5 = 9 bytes here, 4 + 6 = 10
        // below, where "s" ends the escape by itself.
        const QByteArray first("\xFF\xD8\xFF\xE0" "first", 9);
        const QByteArray second("\xFF\xD8\xFF\xE0second", 10);
        await(store().syncReferences(QString::fromStdString(roleID), {first, second}, {}));
        QCOMPARE(store().roles()[0].references().size(), 2);
        // References keep the order of the uploads, so index 0 is the first image and index 1 the
        // second. The next sync drops the first, which would expose a removal by position from the
        // wrong end.
        const QString kept = store().roles()[0].references()[1].id;
        const QString dropped = store().roles()[0].references()[0].id;
        QCOMPARE(fake().roleplay().referenceImage(roleID, dropped.toStdString()), first.toStdString());
        const auto upload = fake().core().requests("POST", "workspace/api/roles/{id}/references").at(0);
        QCOMPARE(upload.request.json.value(), json({{"image", "data:image/jpeg;base64," + first.toBase64().toStdString()}}));

        await(store().syncReferences(QString::fromStdString(roleID), {}, {dropped}));
        QCOMPARE(store().roles()[0].references().size(), 1);
        QCOMPARE(store().roles()[0].references()[0].id, kept);
        // One fetch from the refresh above and one after each of the two syncs: 1 + 2 = 3. A sync
        // that succeeds loads the list again.
        QCOMPARE(fake().core().count("GET", "workspace/api/roles"), size_t(3));
    }

    void nothingToSyncSendsNothing()
    {
        fake().core().clearLog();
        // No such role is loaded, and it doesn't matter: with nothing to add or remove the call
        // returns before any request.
        await(store().syncReferences("role-1", {}, {}));
        QVERIFY(fake().core().log().empty());
    }

    // The first refused request ends the run: nothing after it, no refresh, earlier work stays.
    void aFailedSyncStopsAtItsFirstFailure_data()
    {
        // "{seeded}" is a placeholder, as the id of the existing reference is known only once the
        // test has uploaded it. A null uploadAnswer means that no rule is added.
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<json>("uploadAnswer");
        QTest::addColumn<int>("deletesSent");
        QTest::addColumn<int>("uploadsSent");
        // Removals go before uploads, in the given order. The unknown id is refused first, so 1
        // delete is sent, and neither the seeded removal nor the upload follows.
        QTest::newRow("first removal refused") << QStringList{"ref-missing", "{seeded}"} << 1 << json() << 1 << 0;
        // The removal succeeds, then the first of two uploads gets a reply without a reference: 1
        // delete and 1 upload sent, the second upload never.
        QTest::newRow("upload without a reference") << QStringList{"{seeded}"} << 2 << json{{"ok", true}} << 1 << 1;
        // An id that is a number doesn't count as an id, so this reply is as invalid as one
        // without a reference. Again the second upload isn't sent.
        QTest::newRow("reference without an id") << QStringList{} << 2 << json{{"reference", {{"id", 7}}}} << 0 << 1;
    }
    void aFailedSyncStopsAtItsFirstFailure()
    {
        QFETCH(QStringList, removed);
        QFETCH(int, uploads);
        QFETCH(json, uploadAnswer);
        QFETCH(int, deletesSent);
        QFETCH(int, uploadsSent);
        const std::string roleID = fake().roleplay().addRole({{"name", "Ann"}});
        // Seeds the reference through the store itself, before the rule exists, so that this
        // upload gets the fake's normal answer.
        await(store().syncReferences(QString::fromStdString(roleID), {QByteArray("\xFF\xD8one", 5)}, {}));
        const json seeded = fake().roleplay().role(roleID)->at("references");
        QCOMPARE(seeded.size(), size_t(1));
        removed.replaceInStrings("{seeded}", QString::fromStdString(seeded[0]["id"].get<std::string>()));
        if (!uploadAnswer.is_null())
            fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles/{id}/references").once().answer(
                FakeReply::json(uploadAnswer)));
        // Clears away the seeding's upload and the fetch after it, which would otherwise be
        // counted below.
        fake().core().clearLog();
        // The same image repeated: only the number of uploads matters here.
        const QList<QByteArray> added(uploads, QByteArray("\xFF\xD8two", 5));
        const auto failure = test::failureOf(
            [&] { await(store().syncReferences(QString::fromStdString(roleID), added, removed)); });
        QVERIFY(failure);
        if (!uploadAnswer.is_null())
            QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
        QCOMPARE(int(fake().core().count("DELETE", "workspace/api/roles/{id}/references/{ref}")), deletesSent);
        QCOMPARE(int(fake().core().count("POST", "workspace/api/roles/{id}/references")), uploadsSent);
        QCOMPARE(fake().core().count("GET", "workspace/api/roles"), size_t(0));
    }
};

HALVERN_TEST(RoleplayStoryLibraryTest)
#include "RoleplayStoryLibraryTest.moc"
