/*
 * Tests the new-story form's logic without QML, by calling the view as the screen would. Each test
 * opens a form whose appear task has finished, changes the cast, model or texts, and then reads
 * the creation plan or calls start. The plan is what the tests examine for title, model and
 * configuration, and start sends a create request to the service fake and reports through signals.
 * The service is shared by the class, while the store and its model list are new for each test
 * row.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/setup/RoleplaySetupView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The new-story form against the service fake's world: what the appear task keeps and picks,
// the derived values, the exact story configuration Start sends, and a failed then retried create.
class RoleplaySetupViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Forms keep working with this world's store, so a form must not outlive it. The tests hold
    // their forms as locals, which end before cleanup runs.
    std::unique_ptr<test::RoleplaySetupWorld> m_setup;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_setup->store; }
    RoleplayModelSource models() { return m_setup->models(); }
    // A form over a library of Ann, Bo and Cy, loaded.
    std::unique_ptr<RoleplaySetupView> openForm(bool storyMode, std::optional<QString> roleID = std::nullopt)
    {
        // Waiting for appear matters: it checks the preselected character against the library and
        // picks the default model, so a form read earlier would not be settled.
        auto view = std::make_unique<RoleplaySetupView>(store(), models(), storyMode, roleID);
        await(view->appear());
        return view;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_setup = std::make_unique<test::RoleplaySetupWorld>(fake());
        // The first model of the first group is the one appear picks as default.
        m_setup->groups = {test::RoleplaySetupWorld::group("Corvina", {"corvina-1", "corvina-2"})};
        // Ann carries most of the optional fields, Bo only a description and Cy a gender of
        // "other", so the written cast shows which fields are copied and which are left out.
        fake().roleplay().addRole({{"id", "ann"}, {"name", "Ann"}, {"prompt", "Kind"}, {"gender", "female"},
                                   {"firstMessage", "Hi"}, {"avatar", "https://a.example/ann.png"}});
        fake().roleplay().addRole({{"id", "bo"}, {"name", "Bo"}, {"description", "Loud"}});
        fake().roleplay().addRole({{"id", "cy"}, {"name", "Cy"}, {"gender", "other"}});
    }
    void cleanup()
    {
        m_setup.reset();
    }

    void appearDropsVanishedCharactersAndPicksTheDefaultModel_data()
    {
        QTest::addColumn<QString>("roleID");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("canStart");
        QTest::newRow("existing character") << "bo" << QStringList{"bo"} << true;
        QTest::newRow("character gone from the library") << "gone" << QStringList{} << false;
    }
    void appearDropsVanishedCharactersAndPicksTheDefaultModel()
    {
        QFETCH(QString, roleID);
        QFETCH(QStringList, kept);
        QFETCH(bool, canStart);
        auto view = openForm(true, roleID);
        QCOMPARE(view->aiRoleIDs(), kept);
        QCOMPARE(view->model(), QString("corvina-1"));
        QCOMPARE(view->canStart(), canStart);
        // A plan exists exactly when Start is enabled, so the button and the data behind it cannot
        // disagree.
        QCOMPARE(view->creation().has_value(), canStart);
    }

    void noModelsKeepStartDisabled()
    {
        // Must happen before openForm, whose appear task picks the default model from this list.
        m_setup->groups.clear();
        auto view = openForm(false, QString("ann"));
        QVERIFY(view->model().isEmpty());
        QVERIFY(!view->hasModels() && !view->canStart());
        // Called although Start is disabled: the view has to refuse by itself and not rely on the
        // button.
        view->start();
        QVERIFY(!view->isCreating());
    }

    void playerLeavesTheCharactersAndTheLeadMoves()
    {
        auto view = openForm(false);
        view->aiPicker()->toggle("ann");
        view->aiPicker()->toggle("bo");
        // The first character chosen is the lead. When Ann becomes the player below, she leaves
        // the cast and Bo, now first, takes the lead over.
        QCOMPARE(view->selectedRoleRows().first().toMap().value("isLead").toBool(), true);
        QCOMPARE(view->countText().contains("2"), true);
        QVERIFY(view->playerPicker()->toggle("ann"));
        QCOMPARE(*view->playerRoleID(), QString("ann"));
        QCOMPARE(view->aiRoleIDs(), QStringList{"bo"});
        QCOMPARE(view->playerName(), QString("Ann"));
        // Guards the loop below, which would pass without checking anything if the picker offered
        // no roles.
        QVERIFY(!RoleplayRolePicker::filterRoles(view->aiPicker()->roles(), "").isEmpty());
        for (const RoleCard &role : view->aiPicker()->roles())
            QVERIFY(role.id() != "ann");
        const QVariantMap lead = view->selectedRoleRows().first().toMap();
        QCOMPARE(lead.value("name").toString(), QString("Bo"));
        QVERIFY(lead.value("isLead").toBool());
        // Clearing the player's picker brings back the state without a chosen player.
        view->playerPicker()->selectNone();
        QVERIFY(!view->playerRoleID());
    }

    void startWritesTheThirteenKeysAndTheCast()
    {
        auto view = openForm(false, QString("ann"));
        view->aiPicker()->toggle("cy");
        view->playerPicker()->toggle("bo");
        // The blanks and the line feed at the ends are trimmed when the plan is made, as the
        // expected scenario shows.
        view->setScenario("  A storm.\n");
        view->setReplyStrategy(RoleplayReplyStrategy::roundRobin);
        view->setModel("corvina-2");
        const auto plan = view->creation();
        QVERIFY(plan);
        // The title joins the AI characters in the order chosen; the player, Bo, is not part of
        // it.
        QCOMPARE(plan->title, QString("Ann \u00D7 Cy"));
        QCOMPARE(plan->model, QString("corvina-2"));
        // Bo's description is not turned into a prompt, and Cy's gender "other" is not written.
        // Missing avatar and first message leave their keys out, while modelId and narratorModelId
        // are written as null.
        const json expected = {
            {"scenario", "A storm."},
            {"worldInfo", ""},
            {"authorNote", ""},
            {"participants",
             json::array({{{"id", "user"}, {"sourceCharacterId", "bo"}, {"name", "Bo"}, {"prompt", ""},
                           {"isUser", true}, {"modelId", nullptr}},
                          {{"id", "p_ann"}, {"sourceCharacterId", "ann"}, {"name", "Ann"}, {"prompt", "Kind"},
                           {"modelId", nullptr}, {"gender", "female"}, {"avatar", "https://a.example/ann.png"},
                           {"firstMessage", "Hi"}},
                          {{"id", "p_cy"}, {"sourceCharacterId", "cy"}, {"name", "Cy"}, {"prompt", ""},
                           {"modelId", nullptr}}})},
            {"replyStrategy", "round-robin"},
            {"composerMode", "character"},
            {"behaviorVersion", 2},
            {"contextMessageLimit", 48},
            {"contextTokenLimit", 6000},
            {"storyMode", false},
            {"narratorModelId", nullptr},
            {"storyAutoReplyLimit", 20},
            {"affectionEnabled", true}};
        // nlohmann::json sorts object keys, so the order written above does not matter, but the
        // order of participants does. Comparing the dumps shows both texts on a failure.
        QCOMPARE(QString::fromStdString(plan->config.dump()), QString::fromStdString(expected.dump()));
    }

    void narratorSurvivesOnlyInStoryModeAndWhenListed_data()
    {
        QTest::addColumn<bool>("storyMode");
        QTest::addColumn<QString>("narrator");
        QTest::addColumn<json>("written");
        QTest::newRow("story mode, listed") << true << "corvina-2" << json("corvina-2");
        QTest::newRow("story mode, no longer listed") << true << "gone-1" << json(nullptr);
        // An empty text stands for using the story's own model, which is written as null and not
        // as an empty string.
        QTest::newRow("story mode, same as the model") << true << "" << json(nullptr);
        QTest::newRow("group chat") << false << "corvina-2" << json(nullptr);
    }
    void narratorSurvivesOnlyInStoryModeAndWhenListed()
    {
        QFETCH(bool, storyMode);
        QFETCH(QString, narrator);
        QFETCH(json, written);
        // Every row opens in story mode and switches afterwards, so the group chat row shows that
        // a narrator chosen earlier is left out of the plan.
        auto view = openForm(true, QString("ann"));
        view->setReplyStrategy(RoleplayReplyStrategy::random);
        view->setNarratorModelText(narrator);
        view->setStoryMode(storyMode);
        const auto plan = view->creation();
        QCOMPARE(plan->config.at("narratorModelId"), written);
        // The reply strategy is written in both modes, unlike the narrator, which story mode alone
        // keeps.
        QCOMPARE(plan->config.at("replyStrategy"), json("random"));
        QCOMPARE(plan->config.at("storyMode"), json(storyMode));
    }

    void playerDeletedFromTheLibraryBecomesTheFallback()
    {
        // Added before the form opens, so the role is in the loaded library when it is chosen as
        // the player.
        const std::string temp = fake().roleplay().addRole({{"id", "tmp"}, {"name", "Tmp"}});
        auto view = openForm(false, QString("ann"));
        view->playerPicker()->toggle("tmp");
        // The next role list holds Ann alone. The refresh then removes the chosen player while the
        // form stays open.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles")
                                  .once()
                                  .answer(FakeReply::json({{"roles", json::array({{{"id", "ann"}, {"name", "Ann"}}})}})));
        await(store().refresh(true));
        const json player = view->creation()->config.at("participants").at(0);
        // The player's entry stays first under the id "user", but loses its link to a library
        // character and takes the localized default name.
        QCOMPARE(player.at("sourceCharacterId"), json(nullptr));
        QCOMPARE(player.at("name"), json(localized("roleplay.setup.defaultPlayerName").toStdString()));
        QCOMPARE(player.at("id"), json("user"));
        Q_UNUSED(temp);
    }

    void titlesAndDraftText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("asks");
        // Blanks do not count as unsaved text, and neither do the two chosen characters, so cancel
        // closes at once in this row.
        QTest::newRow("blank title uses the names") << "   " << " \n" << "Ann \u00D7 Bo" << false;
        QTest::newRow("title trimmed") << " Night " << "" << "Night" << true;
        QTest::newRow("scenario text asks") << "" << "x" << "Ann \u00D7 Bo" << true;
    }
    void titlesAndDraftText()
    {
        QFETCH(QString, title);
        QFETCH(QString, scenario);
        QFETCH(QString, sent);
        QFETCH(bool, asks);
        auto view = openForm(false, QString("ann"));
        view->aiPicker()->toggle("bo");
        view->setTitle(title);
        view->setScenario(scenario);
        QCOMPARE(view->creation()->title, sent);
        // The prompt keeps showing the title made from the names, even when a typed title is the
        // one sent.
        QCOMPARE(view->titlePrompt(), QString("Ann \u00D7 Bo"));
        QSignalSpy closes(view.get(), &RoleplaySetupView::closeRequested);
        view->cancel();
        QCOMPARE(view->showingDiscardConfirm(), asks);
        // Asking and closing exclude each other: while the question is shown, no close request may
        // have gone out.
        QCOMPARE(closes.size(), asks ? 0 : 1);
    }

    void aLongDefaultTitleIsCutToSixtyCharacters()
    {
        const QString longName = QString("e\u0301").repeated(58); // 58 characters of two code units
        fake().roleplay().addRole({{"id", "long"}, {"name", longName.toStdString()}});
        auto view = openForm(false, QString("long"));
        view->aiPicker()->toggle("ann");
        const QString title = view->creation()->title;
        // "Long × Ann" would be 58 + 3 + 3 = 64 characters. Cutting at 60 keeps the name, the
        // blank and the ×. Counted in code units, the cut would fall inside the name, which alone
        // has 116.
        QCOMPARE(title, longName + QString(" \u00D7"));
    }

    void startCreatesOnTheServiceAndHandsTheStoryOver()
    {
        auto view = openForm(true, QString("bo"));
        QSignalSpy created(view.get(), &RoleplaySetupView::created);
        QSignalSpy closes(view.get(), &RoleplaySetupView::closeRequested);
        view->start();
        // The flag is set before start returns, which is what lets the second call below be
        // ignored.
        QVERIFY(view->isCreating() && !view->canStart());
        view->start(); // a second press while creating starts nothing
        QTRY_COMPARE(created.size(), 1);
        QCOMPARE(closes.size(), 1);
        QVERIFY(!view->isCreating());
        const QString id = created.first().first().toString();
        // By the time created is emitted, the store already lists the new story first, so a
        // receiver can open it by the id it was handed.
        QCOMPARE(store().sessions().first().id(), id);
        const auto posts = fake().core().requests("POST", "workspace/api/sessions");
        // One request in total proves that the second start sent nothing.
        QCOMPARE(posts.size(), size_t(1));
        const json body = posts[0].request.json.value();
        QCOMPARE(body.at("title"), json("Bo"));
        QCOMPARE(body.at("roleplayConfig").at("storyMode"), json(true));
    }

    void aFailedCreateKeepsEverythingAndARetryWorks()
    {
        auto view = openForm(false, QString("ann"));
        view->setTitle("Night");
        // The rule is used up by the first create, so the retry below gets the fake's normal
        // answer.
        fake().core().addRule(
            ServiceRule::on("POST", "workspace/api/sessions").once().answer(FakeReply::json({{"error", "Full"}}, 500)));
        QSignalSpy created(view.get(), &RoleplaySetupView::created);
        view->start();
        // Waits for the end of the attempt and not for created, which a failure must not emit.
        QTRY_VERIFY(!view->isCreating());
        QVERIFY(view->errorText() && !view->errorText()->isEmpty());
        QCOMPARE(created.size(), 0);
        QCOMPARE(view->title(), QString("Night"));
        QCOMPARE(view->aiRoleIDs(), QStringList{"ann"});
        view->dismissError();
        // Dismissing clears the message but not the form: the retry sends the title typed before
        // the failure.
        QVERIFY(!view->errorText());
        view->start();
        QTRY_COMPARE(created.size(), 1);
        QCOMPARE(store().sessions().first().title(), QString("Night"));
    }
};

HALVERN_TEST(RoleplaySetupViewTest)
#include "RoleplaySetupViewTest.moc"
