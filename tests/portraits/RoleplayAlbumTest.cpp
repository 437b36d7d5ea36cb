/*
 * Runs picture albums through loading, quoting, generating, polling and deleting against a fake
 * service, with time moved by hand. A quote leaves a confirmation on the album, generating from it
 * adds a pending picture, and a poll then asks for that picture once per clock step until it is no
 * longer pending. Tests hold an answer at a gate to act while a request is out, and wait for the
 * poll to sleep again before the next step. The fake's request log shows what was sent and how
 * often.
 */
#include "PortraitTestSupport.h"
#include "TestRegistry.h"

#include "model/account/AccountError.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "roleplay/portraits/RoleplayPortraits.h"

#include <QFile>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using Stage = RoleplayAffection::Stage;
using Status = RoleplayPortrait::Status;

// The shared albums against the service fake on a virtual clock: joined loads, quotes and the
// busy target, confirmed generations followed to the end, the 120-pass limit, deletions across
// albums and their files, the derived values.
class RoleplayAlbumTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after the service, so it is destroyed before the fake that it refers to.
    std::unique_ptr<test::PortraitWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::PortraitWorld &world() { return *m_world; }
    size_t count(const char *method, const char *route) { return fake().core().count(method, route); }
    static constexpr const char *list = "workspace/api/roleplay/portraits";
    // The placeholder stands for any picture id, so counting this route counts the fetches or
    // deletions of all pictures together.
    static constexpr const char *one = "workspace/api/roleplay/portraits/{id}";
    static constexpr const char *quoteRoute = "workspace/api/roleplay/portraits/quote";

    // Story, participant and default stage are the same as the defaults of portraitJSON, so
    // targets and planted pictures belong together.
    static RoleplayPortraitTarget stageTarget(Stage stage = Stage::stranger)
    {
        return {QStringLiteral("story-1"), QStringLiteral("p1"), RoleplayPortrait::Kind::portrait, stage, std::nullopt};
    }
    static QStringList ids(const RoleplayAlbum &album)
    {
        QStringList ids;
        for (const RoleplayPortrait &portrait : album.portraits())
            ids << portrait.id;
        return ids;
    }
    // Quote, confirm and generate one stage portrait; returns the new picture's id.
    QString generateOne(RoleplayAlbum &album)
    {
        await(album.requestQuote(stageTarget()));
        // QVERIFY may expand to a bare return, which a function with a QString result cannot
        // contain, hence the lambda. Such a return leaves just the lambda, not this helper.
        [&] { QVERIFY(album.confirmation()); }();
        await(album.generate(*album.confirmation()));
        // A new picture is put at the front of the list, so the first one is the one just made.
        // The id is empty when the service's answer gave no picture.
        return album.portraits().isEmpty() ? QString() : album.portraits().first().id;
    }

private slots:
    // One fake serves the whole class, while the world around it is built anew for each test.
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::PortraitWorld>(fake()); }
    // Ending the world here, and not when the next one replaces it, lets its destructor cancel
    // waiting polls before another world is built on the same fake.
    void cleanup() { m_world.reset(); }

    // Callers get the same album for the same scope, so they share its state. The kind of scope
    // counts as well as the id: session "x" and role "x" are two albums, and the repeated lookup
    // adds no third.
    void albumsAreSharedPerScope()
    {
        RoleplayAlbum *story = &world().sessionAlbum(QStringLiteral("x"));
        QCOMPARE(world().store.album(RoleplayAlbumScope::session(QStringLiteral("x"))), story);
        QVERIFY(world().store.album(RoleplayAlbumScope::role(QStringLiteral("x"))) != story);
        QCOMPARE(world().store.albums().size(), 2);
    }

    void twoLoadsMakeOneRequest()
    {
        fake().portraits().addPortrait(test::portraitJSON("a", "cg", "ready"));
        // This picture belongs to a role and not to the story, so it must be missing from the
        // session album's list below.
        fake().portraits().addPortrait({{"id", "r"}, {"kind", "avatar"}, {"roleId", "role-1"}, {"status", "ready"}});
        const std::string gate = test::uniqueGate("portraits");
        // The first answer is held back, so the second load surely starts while the first is still
        // running. Without the gate the first might be done already, and two requests would be
        // right.
        fake().core().addRule(ServiceRule::on("GET", list).once().passThrough([gate](FakeReply &r) { r.heldBy(gate); }));
        RoleplayAlbum &album = world().sessionAlbum();
        auto first = album.load();
        auto second = album.load();
        QTRY_COMPARE(count("GET", list), size_t(1));
        QVERIFY(album.isLoading() && album.isLoadRunning());
        fake().core().release(gate);
        await(first);
        await(second);
        QCOMPARE(count("GET", list), size_t(1));
        QCOMPARE(fake().core().requests("GET", list).back().request.target,
                 std::string("/workspace/api/roleplay/portraits?sessionId=story-1"));
        QCOMPARE(ids(album), QStringList{"a"});
        // The loaded picture is ready, so the load starts no poll.
        QVERIFY(album.hasLoaded() && !album.isLoading() && !album.isLoadRunning() && !album.pollTask());
        // Every load that joins nothing fetches again.
        await(album.load());
        QCOMPARE(count("GET", list), size_t(2));
    }

    void listsSkipWhatDoesNotDecode_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no portraits key") << R"({})" << QStringList();
        QTest::newRow("not an array") << R"({"portraits": {"id": "a"}})" << QStringList();
        // Only the last element survives. The others are a number, an object without an id, one
        // with an empty id and one of an unknown kind; each is skipped without spoiling the rest
        // of the list.
        QTest::newRow("malformed elements") << R"({"portraits": [3, {"kind": "cg"}, {"id": "", "kind": "cg"},
            {"id": "b", "kind": "video"}, {"id": "c", "kind": "cg", "status": "weird"}]})" << QStringList{"c"};
    }
    void listsSkipWhatDoesNotDecode()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        fake().portraits().setListAnswer(json::parse(answer.toStdString()));
        RoleplayAlbum &album = world().roleAlbum();
        await(album.load());
        QCOMPARE(fake().core().requests("GET", list).back().request.target,
                 std::string("/workspace/api/roleplay/portraits?roleId=role-1"));
        QCOMPARE(ids(album), expected);
        // An answer with nothing usable in it still counts as a successful load: the album is
        // loaded and empty, with no error.
        QVERIFY(album.hasLoaded());
        QVERIFY(!album.errorMessage());
        if (!expected.isEmpty()) // an unknown status reads as failed
            QCOMPARE(album.portraits().first().status, Status::failed);
    }

    // The first load has nothing to show, so its failure becomes the album's error message. Once a
    // list has been loaded, a failed reload keeps that list and goes to the log.
    void aFailingReloadOnlyLogs()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        fake().core().addRule(ServiceRule::on("GET", list).once().answer(
            FakeReply::json({{"error", "store down"}}, 500)));
        await(album.load());
        QCOMPARE(album.errorMessage(), std::optional<QString>("store down"));
        QVERIFY(!album.hasLoaded() && !album.isLoading());
        // Cleared by hand, so that an error message at the end could only come from the failing
        // reload.
        album.setErrorMessage(std::nullopt);
        fake().portraits().addPortrait(test::portraitJSON("a", "cg", "ready"));
        await(album.load());
        QCOMPARE(ids(album), QStringList{"a"});
        fake().core().addRule(ServiceRule::on("GET", list).once().answer(
            FakeReply::json({{"error", "store down"}}, 500)));
        // Must be announced before the load. It also works as a check, since QTest fails the test
        // when the announced message does not appear.
        QTest::ignoreMessage(QtCriticalMsg, "Roleplay portraits load failed: store down");
        QSignalSpy changes(&album, &RoleplayAlbum::portraitsChanged);
        await(album.load());
        QCOMPARE(ids(album), QStringList{"a"});
        QVERIFY(!album.errorMessage());
        QCOMPARE(changes.count(), 0);
    }

    void signedOutSendsNothing()
    {
        world().session.store->setSessionExpired(true);
        // The wildcards count requests of any method and route, so a token refresh or other side
        // request would be noticed too.
        const size_t before = count("*", "*");
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.load());
        await(album.requestQuote(stageTarget()));
        QCOMPARE(count("*", "*"), before);
        QCOMPARE(album.errorMessage(),
                 std::optional(AccountError(AccountError::Kind::sessionExpired).localizedDescription()));
        // The refused quote must leave no busy target behind, or the album would turn down later
        // quotes.
        QVERIFY(!album.busyTarget() && !album.confirmation());
    }

    void quotes_data()
    {
        QTest::addColumn<QString>("quote");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<qint64>("required");
        QTest::newRow("unlocked with price") << R"({"unlocked": true, "model": "m", "modelName": "M", "priceUsd": 0.5})"
                                             << true << qint64(0);
        // Price and model name are optional: their absence does not stop the confirmation.
        QTest::newRow("unlocked, no price or name") << R"({"unlocked": true, "model": "m"})" << true << qint64(0);
        QTest::newRow("locked with required") << R"({"unlocked": false, "value": 12, "required": 20})" << false
                                              << qint64(20);
        QTest::newRow("locked without required") << R"({"unlocked": false})" << false << qint64(0);
        // Only a JSON true unlocks, so the number 1 counts as locked. The required value 5.9 loses
        // its fraction and is shown as 5.
        QTest::newRow("unlocked 1 is not true") << R"({"unlocked": 1, "required": 5.9})" << false << qint64(5);
    }
    void quotes()
    {
        QFETCH(QString, quote);
        QFETCH(bool, confirmed);
        QFETCH(qint64, required);
        fake().portraits().setQuote(json::parse(quote.toStdString()));
        RoleplayAlbum &album = world().sessionAlbum();
        QSignalSpy busy(&album, &RoleplayAlbum::busyTargetChanged);
        await(album.requestQuote(stageTarget(Stage::trusted)));
        QCOMPARE(busy.count(), 2); // set for the request, cleared after it
        QVERIFY(!album.busyTarget());
        const json sent = *fake().core().requests("POST", quoteRoute).back().request.json;
        // The whole body is compared, so the target's empty last field must not appear as an extra
        // key or as null.
        QCOMPARE(sent, json({{"sessionId", "story-1"}, {"participantId", "p1"}, {"kind", "portrait"}, {"stage", "trusted"}}));
        QCOMPARE(bool(album.confirmation()), confirmed);
        if (confirmed) {
            QCOMPARE(album.confirmation()->target, stageTarget(Stage::trusted));
            QVERIFY(!album.errorMessage());
        } else {
            // A locked quote is a normal answer, not a failed request, yet it ends in the error
            // message, with the required value filled into the text.
            QCOMPARE(album.errorMessage(),
                     std::optional(localizedFormat(QStringLiteral("roleplay.portrait.lockedMessage"), {required})));
        }
    }

    void busyAlbumsSendNoSecondQuoteOrGeneration()
    {
        const std::string gate = test::uniqueGate("quote");
        fake().core().addRule(ServiceRule::on("POST", quoteRoute).once().passThrough([gate](FakeReply &r) { r.heldBy(gate); }));
        RoleplayAlbum &album = world().sessionAlbum();
        auto first = album.requestQuote(stageTarget());
        // Checked before the event loop runs again: the target is busy as soon as requestQuote
        // returns, which is what turns the next calls away.
        QCOMPARE(album.busyTarget(), std::optional(stageTarget()));
        // This returns although the first quote is still held at the gate, so a busy album drops
        // the call instead of queueing it. The other stage makes sure that it is not taken for the
        // same request.
        await(album.requestQuote(stageTarget(Stage::close)));
        const RoleplayAlbum::Confirmation stale{QUuid::createUuid(), stageTarget(), {}};
        // A confirmation is planted by hand, because the held quote has not produced one yet and
        // generate needs one to take.
        album.setConfirmation(stale);
        await(album.generate(stale));
        QVERIFY(!album.confirmation()); // taken, then dropped
        fake().core().release(gate);
        await(first);
        QCOMPARE(count("POST", quoteRoute), size_t(1));
        QCOMPARE(count("POST", list), size_t(0));
        // The rejected calls did not disturb the first quote: its answer still arrives and sets
        // the confirmation for its own target.
        QVERIFY(album.confirmation());
        QCOMPARE(album.confirmation()->target, stageTarget());
    }

    void aConfirmedGenerationIsFollowedUntilReady()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        fake().portraits().addPortrait(test::portraitJSON("old", "cg", "ready"));
        await(album.load());
        // The first fetch still answers pending and the second answers ready, so the poll has to
        // go through one pass without a change.
        fake().portraits().setReadyAfterFetches(2);
        const QString id = generateOne(album);
        QCOMPARE(ids(album), (QStringList{id, "old"}));
        QCOMPARE(album.portraits().first().status, Status::pending);
        QVERIFY(album.pollTask() && !album.busyTarget() && !album.confirmation());
        world().tick();
        QTRY_COMPARE(count("GET", one), size_t(1));
        // One sleeper means the poll has dealt with the answer and waits for the next step. Moving
        // the clock before that would pass by a poll that is not yet waiting, and the test would
        // hang on the next count.
        QTRY_COMPARE(world().time->pendingSleepers(), 1);
        QCOMPARE(album.portraits().first().status, Status::pending);
        QSignalSpy rows(album.portraitModel(), &QAbstractItemModel::dataChanged);
        world().tick();
        QTRY_COMPARE(album.portraits().first().status, Status::ready);
        QCOMPARE(ids(album), (QStringList{id, "old"})); // replaced in place
        // The model reports one changed row, so a view can keep its selection and scroll position,
        // which a reset would lose.
        QCOMPARE(rows.count(), 1);
        QTRY_COMPARE(world().time->pendingSleepers(), 1);
        world().tick(); // nothing pending at the start of this pass: the poll ends
        QTRY_VERIFY(!album.pollTask());
        // The third step made no fetch: the poll looks for pending pictures after waking and ends
        // when it finds none.
        QCOMPARE(count("GET", one), size_t(2));
    }

    // The request to generate succeeds and the failure arrives later through the poll. The reason
    // therefore sits on the picture itself, and the album's own error message stays empty.
    void aFailedGenerationComesBackFailed()
    {
        fake().portraits().setFailGenerations("no faces today");
        RoleplayAlbum &album = world().sessionAlbum();
        generateOne(album);
        world().tick();
        QTRY_COMPARE(album.portraits().first().status, Status::failed);
        QCOMPARE(album.portraits().first().error, std::optional<QString>("no faces today"));
        QVERIFY(!album.errorMessage());
    }

    // The service answers without an error but with no picture that can be read. The album must
    // then report an invalid response, add nothing, start no poll and give up its busy target.
    void generationAnswersWithoutAPortraitFail_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("missing") << R"({})";
        QTest::newRow("not an object") << R"({"portrait": "por-1"})";
        QTest::newRow("undecodable") << R"({"portrait": {"id": "por-1", "kind": "video"}})";
    }
    void generationAnswersWithoutAPortraitFail()
    {
        QFETCH(QString, answer);
        fake().portraits().setGenerateAnswer(json::parse(answer.toStdString()));
        RoleplayAlbum &album = world().sessionAlbum();
        generateOne(album);
        QVERIFY(album.portraits().isEmpty());
        QVERIFY(!album.pollTask() && !album.busyTarget());
        QCOMPARE(album.errorMessage(), std::optional(APIError(APIError::Case::invalidResponse).localizedDescription()));
    }

    void anUnauthorizedQuoteIsCuredByOneRefresh()
    {
        fake().core().addRule(ServiceRule::on("POST", quoteRoute).once().answer(
            FakeReply::json({{"error", "token expired"}}, 401)));
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.requestQuote(stageTarget()));
        QVERIFY(album.confirmation());
        // Two requests for one call: the refused one and its repeat after the single refresh. The
        // caller sees just the confirmation.
        QCOMPARE(count("POST", quoteRoute), size_t(2));
        QCOMPARE(count("POST", "api/user/auth/refresh"), size_t(1));
    }

    void aRefusedRefreshEndsTheQuoteWithAnAccountError()
    {
        fake().core().addRule(ServiceRule::on("POST", quoteRoute).once().answer(
            FakeReply::json({{"error", "token expired"}}, 401)));
        // With the refresh refused as well, the quote is not sent again, so the count below stays
        // at 1 and the album is free for another try.
        fake().core().addRule(ServiceRule::on("POST", "api/user/auth/refresh").once().answer(
            FakeReply::json({{"success", false}, {"message", "refresh refused"}}, 401)));
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.requestQuote(stageTarget()));
        QVERIFY(!album.confirmation() && !album.busyTarget());
        QVERIFY(album.errorMessage());
        QCOMPARE(count("POST", quoteRoute), size_t(1));
    }

    void failedPollFetchesAreRetriedSilently()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        generateOne(album);
        // One fetch fails with 503. The picture stays pending and the poll goes back to sleep, so
        // the next step asks again and no error is shown to the user.
        fake().core().addRule(ServiceRule::on("GET", one).once().answer(FakeReply::json({{"error", "busy"}}, 503)));
        world().tick();
        QTRY_COMPARE(count("GET", one), size_t(1));
        QTRY_COMPARE(world().time->pendingSleepers(), 1);
        QCOMPARE(album.portraits().first().status, Status::pending);
        world().tick();
        QTRY_COMPARE(album.portraits().first().status, Status::ready);
        QVERIFY(!album.errorMessage());
    }

    // A pending picture of the first account is not polled under the next one: its poll ends
    // with the session, though nothing refreshes the library, and the next load takes it up
    // again for the account now signed in.
    void aPollEndsWithItsAccountsSession()
    {
        // With 0 the fake never finishes the picture by itself, so the poll can end here only
        // because the session does.
        fake().portraits().setReadyAfterFetches(0);
        RoleplayAlbum &album = world().sessionAlbum();
        generateOne(album);
        world().tick();
        QTRY_COMPARE(count("GET", one), size_t(1));
        // The poll must be asleep when the account changes: the test is about ending one that
        // waits, not one with a fetch under way.
        QTRY_COMPARE(world().time->pendingSleepers(), 1);

        const test::StoredSession next = world().session.signInAnother("bea");
        QTRY_VERIFY(!album.pollTask());
        // Several steps with events handled in between give a poll that had survived the chance to
        // send something.
        for (int pass = 0; pass < 6; ++pass) {
            world().tick();
            QCoreApplication::processEvents();
        }
        QCOMPARE(count("GET", one), size_t(1));
        // The log is also searched by token, so that no fetch of the old picture went out under
        // the new account.
        for (const ServiceLogEntry &entry : fake().core().requests("GET", one))
            QVERIFY(test::RoleplayWorld::bearerOf(entry) != next.token);
    }

    // Signing in again to the same account after its session expired is a new session too:
    // work of the expired one ends.
    void aNewSessionOfTheSameAccountEndsTheOldWork()
    {
        AccountSession &account = *world().session.session;
        // Taken before the new sign-in. The name is the same afterwards, so it is this token, and
        // not the name, that tells work of the old session from work of the new one.
        const CancelToken expired = account.sessionToken();
        // The name stays while a session is expired; the new sign-in writes its token and moves
        // the session, as adopting a sign-in does.
        world().session.storeSession("ada");
        world().session.store->raiseSessionGeneration();
        world().session.store->setUsername(QStringLiteral("ada"));
        QVERIFY(expired.isCancelled());
        QVERIFY(!account.sessionToken().isCancelled());
    }

    void pollsStopAfter120Passes()
    {
        fake().portraits().setReadyAfterFetches(0);
        RoleplayAlbum &album = world().sessionAlbum();
        const QString id = generateOne(album);
        for (int pass = 1; pass <= RoleplayAlbum::pollPasses; ++pass) {
            // Each round waits for the sleeper first and for the fetch afterwards, which keeps
            // clock and poll in step: after pass n there have been exactly n fetches.
            QTRY_COMPARE(world().time->pendingSleepers(), 1);
            world().tick();
            QTRY_COMPARE(count("GET", one), size_t(pass));
        }
        QTRY_VERIFY(!album.pollTask());
        QCOMPARE(world().time->pendingSleepers(), 0);
        // Reaching the limit does not mark the picture as failed. It stays pending, which is why a
        // later load has something to follow.
        QCOMPARE(album.portraits().first().status, Status::pending);
        // The next load follows the picture again.
        await(album.load());
        QVERIFY(album.pollTask());
        fake().portraits().finish(id.toStdString(), "ready");
        world().tick();
        QTRY_COMPARE(album.portraits().first().status, Status::ready);
    }

    void deletingReachesEveryAlbumAndTheFile()
    {
        // The avatar names both a role and a session, so it shows up in both albums, and deleting
        // it through one has to reach the other.
        fake().portraits().addPortrait({{"id", "av"}, {"kind", "avatar"}, {"roleId", "role-1"}, {"sessionId", "story-1"},
                                        {"participantId", "p1"}, {"status", "ready"}});
        fake().portraits().addPortrait(test::portraitJSON("keep", "cg", "ready"));
        RoleplayAlbum &story = world().sessionAlbum();
        RoleplayAlbum &role = world().roleAlbum();
        await(story.load());
        await(role.load());
        QCOMPARE(ids(story), (QStringList{"keep", "av"}));
        QCOMPARE(ids(role), QStringList{"av"});
        // A picture file is written under the same id, so the test can see the local copy go
        // together with the entry.
        const QString file = RoleplayPortraits::write("png", QByteArray("image/png"), QStringLiteral("av"));
        await(story.deletePortrait(story.portraits().last()));
        QCOMPARE(ids(story), QStringList{"keep"});
        QVERIFY(ids(role).isEmpty());
        QVERIFY(!QFile::exists(file));
        QVERIFY(!fake().portraits().portrait("av"));
        QCOMPARE(fake().core().requests("DELETE", one).back().request.target,
                 std::string("/workspace/api/roleplay/portraits/av"));
    }

    void aFailedDeleteKeepsThePicture()
    {
        fake().portraits().addPortrait(test::portraitJSON("a", "cg", "ready"));
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.load());
        fake().core().addRule(ServiceRule::on("DELETE", one).once().answer(FakeReply::json({{"error", "refused"}}, 409)));
        // The picture leaves the list only when the service has agreed. On a refusal it stays, and
        // the service's own text becomes the album's message.
        await(album.deletePortrait(album.portraits().first()));
        QCOMPARE(ids(album), QStringList{"a"});
        QCOMPARE(album.errorMessage(), std::optional<QString>("refused"));
    }

    // A picture deleted while a poll's fetch of it is out does not come back with the answer.
    void aPollNeverBringsBackARemovedPicture()
    {
        RoleplayAlbum &story = world().sessionAlbum();
        const QString id = generateOne(story);
        const std::string gate = test::uniqueGate("fetch");
        fake().core().addRule(ServiceRule::on("GET", one).once().passThrough([gate](FakeReply &r) { r.heldBy(gate); }));
        world().tick();
        QTRY_COMPARE(count("GET", one), size_t(1));
        // The scope given is that of a role album, yet the picture sits in the session album: the
        // removal goes by the picture's id through the store's albums.
        world().store.removePortrait(id, RoleplayAlbumScope::role(QStringLiteral("role-1")));
        QVERIFY(story.portraits().isEmpty());
        fake().core().release(gate);
        // A sleeping poll has already handled the released answer, so the check after this line
        // really comes after the moment when the picture could have returned.
        QTRY_COMPARE(world().time->pendingSleepers(), 1);
        QVERIFY(story.portraits().isEmpty());
        world().tick();
        QTRY_VERIFY(!story.pollTask());
    }

    void theAccountResetStopsAlbumPolls()
    {
        RoleplayAlbum *album = &world().sessionAlbum();
        generateOne(*album);
        // The handle is copied, because the album gives up its own during the reset and the test
        // still has to ask the task whether it was cancelled and has finished.
        const TaskHandle poll = *album->pollTask();
        world().session.store->setUsername(QStringLiteral("bea"));
        world().store.resetIfAccountChanged();
        QVERIFY(poll.isCancelled());
        QVERIFY(!album->pollTask());
        QVERIFY(world().store.albums().isEmpty());
        QTRY_VERIFY(poll.isFinished());
        // The store remains usable after the reset: asking for the same scope again gives an
        // album.
        QVERIFY(world().store.album(RoleplayAlbumScope::session(QStringLiteral("story-1"))) != nullptr);
    }

    void stagePictures_data()
    {
        QTest::addColumn<QStringList>("statuses"); // of candidates at stranger, in album order
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("ready");
        QTest::newRow("none") << QStringList() << QString() << 0;
        QTest::newRow("failed then ready") << QStringList{"failed", "ready"} << "c1" << 1;
        // The pending picture is shown although a ready one stands before it, so a generation
        // under way is visible. The ready count still says 1, as it counts ready pictures and not
        // the one shown.
        QTest::newRow("pending anywhere wins") << QStringList{"ready", "failed", "pending"} << "c2" << 1;
        // With nothing pending or ready, the first failed picture is shown, so the failure does
        // not look like an empty stage.
        QTest::newRow("only failed") << QStringList{"failed", "failed"} << "c0" << 0;
        QTest::newRow("three ready, first shown") << QStringList{"ready", "ready", "ready"} << "c0" << 3;
    }
    void stagePictures()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, shown);
        QFETCH(int, ready);
        QList<RoleplayPortrait> list;
        auto add = [&](const json &object) { list << *RoleplayPortrait::fromJSON(object); };
        // Noise that never counts: another participant, another stage, a scene, no stage.
        add(test::portraitJSON("o1", "portrait", "pending", "p2"));
        add(test::portraitJSON("o2", "portrait", "pending", "p1", "close"));
        add(test::portraitJSON("o3", "cg", "pending"));
        add(test::portraitJSON("o4", "portrait", "ready", "p1", ""));
        for (qsizetype i = 0; i < statuses.size(); ++i)
            add(test::portraitJSON("c" + std::to_string(i), "portrait", statuses[i].toStdString()));
        RoleplayAlbum &album = world().sessionAlbum();
        // The list is set directly, without the service, so the order of the candidates is exactly
        // that of the row.
        album.setPortraits(list);
        const auto picture = album.stagePortrait(QStringLiteral("p1"), Stage::stranger);
        QCOMPARE(picture ? picture->id : QString(), shown);
        QCOMPARE(album.readyCount(QStringLiteral("p1"), Stage::stranger), ready);
        // The one scene is o3, the picture of kind "cg"; portraits do not count as scenes.
        QCOMPARE(album.scenes().size(), 1);
        // True in every row, even without candidates, because the check covers the whole album and
        // three of the noise pictures are pending.
        QVERIFY(album.hasPendingPortraits());
    }

    void equalListsNotifyNobody()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        const QList<RoleplayPortrait> list{*RoleplayPortrait::fromJSON(test::portraitJSON("a", "cg", "ready"))};
        album.setPortraits(list);
        // Both spies are attached after the first assignment, so they count only what the second,
        // equal list causes. A reset here would make views rebuild for nothing.
        QSignalSpy changes(&album, &RoleplayAlbum::portraitsChanged);
        QSignalSpy resets(album.portraitModel(), &QAbstractItemModel::modelReset);
        album.setPortraits(list);
        album.setErrorMessage(std::nullopt);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(resets.count(), 0);
    }
};

HALVERN_TEST(RoleplayAlbumTest)
#include "RoleplayAlbumTest.moc"
