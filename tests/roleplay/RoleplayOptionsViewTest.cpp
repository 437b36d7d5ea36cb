/*
 * Drives RoleplayOptionsView against a fake service. A test usually stores a story in the fake,
 * refreshes the store, opens a view on the resulting RoleplayStory, then checks its rows, its
 * draft or the PATCH it sends. The RoleplaySetupWorld, which holds the store and the model groups,
 * is rebuilt on the shared fake before each test. Saves finish asynchronously, so those tests wait
 * on signal spies before they read the story, the store or the recorded request. The tests of the
 * body's contents skip the network and call saveBody on the draft directly.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/setup/RoleplayOptionsView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The story options sheet: the draft's normalised loading and exact dirty test, the update body
// (narrator kept as stored outside story mode, judge always, title fallback, unknown keys and
// the cast kept), saving and failing against the service fake, and reloads while clean.
class RoleplayOptionsViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built on the fake that m_service holds. Being declared second, it is also destroyed first,
    // should cleanup() not have run.
    std::unique_ptr<test::RoleplaySetupWorld> m_setup;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_setup->store; }
    RoleplayModelSource models() { return m_setup->models(); }
    // The three entries differ on purpose: the user has only a prompt, Ann has both an appearance
    // and a prompt, Bo has neither. participantRowsComeFromTheRecord relies on these differences.
    static json cast()
    {
        return json::array({{{"id", "user"}, {"name", "Me"}, {"isUser", true}, {"prompt", "Me, myself"}},
                            {{"id", "p_ann"}, {"name", "Ann"}, {"appearance", "Tall"}, {"prompt", "Kind"}},
                            {{"id", "p_bo"}, {"name", "Bo"}}});
    }
    // A stored story with `config` (merged over a cast and an unknown key), opened in the sheet.
    RoleplayStory *storyWith(const json &config, const json &top = json::object())
    {
        // update() replaces whole top-level keys and does not merge nested ones, so a config that
        // names "participants" would drop this cast entirely.
        json full = {{"participants", cast()}, {"futureKey", {{"a", 1}}}};
        full.update(config);
        json record = {{"title", "Tale"}, {"model", "corvina-1"}, {"roleplayConfig", full}};
        // Applied last, so a test can override even the title, as {"title", 5} does to store a
        // title that is not a string.
        record.update(top);
        const std::string id = fake().roleplay().addStory(record);
        // The record went straight into the fake, so the store must finish a refresh before
        // story() can find it.
        await(store().refresh());
        return store().story(QString::fromStdString(id));
    }
    // Body of the latest PATCH to a session, or null JSON when none was recorded. Read it only
    // after the save has finished.
    json patchBody()
    {
        const auto patches = fake().core().requests("PATCH", "workspace/api/sessions/{id}");
        return patches.empty() ? json() : patches.back().request.json.value();
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_setup = std::make_unique<test::RoleplaySetupWorld>(fake());
        // Two listed models. The row counts in pickersShowUnlistedModelsFirst are built on this
        // number.
        m_setup->groups = {test::RoleplaySetupWorld::group("Corvina", {"corvina-1", "corvina-2"})};
    }
    void cleanup()
    {
        m_setup.reset();
    }

    void draftLoadsNormalisedValues_data()
    {
        QTest::addColumn<json>("config");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("strategy");
        // The limit is held between 2 and 20: a stored 50 loads as 20 and a stored 1 as 2. An
        // absent limit also gives 20, and an unknown strategy gives "smart".
        QTest::newRow("limit above") << json{{"storyAutoReplyLimit", 50}} << 20 << "smart";
        QTest::newRow("limit below") << json{{"storyAutoReplyLimit", 1}} << 2 << "smart";
        QTest::newRow("limit absent, unknown strategy") << json{{"replyStrategy", "loud"}} << 20 << "smart";
        QTest::newRow("known strategy") << json{{"replyStrategy", "round-robin"}} << 20 << "round-robin";
    }
    void draftLoadsNormalisedValues()
    {
        QFETCH(json, config);
        QFETCH(int, limit);
        QFETCH(QString, strategy);
        RoleplayStory *story = storyWith(config);
        RoleplayOptionsView view(*story, store(), models());
        QCOMPARE(view.storyAutoReplyLimit(), limit);
        QCOMPARE(view.replyStrategy(), strategy);
        // Normalising does not count as an edit. A stored 50 shows as 20 and the view is still
        // clean, so the dirty test must compare with the loaded draft and not with the raw record.
        QVERIFY(!view.isDirty());
        QSignalSpy closes(&view, &RoleplayOptionsView::closeRequested);
        // A clean view closes at once. dirtyIsAnExactComparison covers the other branch, where
        // cancel() asks first.
        view.cancel();
        QCOMPARE(closes.size(), 1);
        // The setter applies the same bounds as loading does: 99 becomes 20 and 0 becomes 2.
        view.setStoryAutoReplyLimit(99);
        QCOMPARE(view.storyAutoReplyLimit(), 20);
        view.setStoryAutoReplyLimit(0);
        QCOMPARE(view.storyAutoReplyLimit(), 2);
    }

    void withoutARecordTheDraftIsTheDefaults()
    {
        const RoleplayOptionsDraft draft = RoleplayOptionsDraft::load(std::nullopt);
        // Loading from no record has to equal a default-constructed draft, so the defaults of the
        // struct and those of the loader must change together.
        QVERIFY(draft == RoleplayOptionsDraft{});
        QCOMPARE(draft.storyAutoReplyLimit, 20);
        QVERIFY(!draft.narratorModel && !draft.judgeModel && !draft.affectionEnabled);
    }

    void dirtyIsAnExactComparison()
    {
        RoleplayStory *story = storyWith({{"scenario", "Rain"}});
        RoleplayOptionsView view(*story, store(), models());
        // Switching on and back off leaves the view clean, because dirtiness comes from comparing
        // values and not from a flag set by the setters.
        view.setStoryMode(true);
        view.setStoryMode(false);
        QVERIFY(!view.isDirty());
        // One trailing space is enough to be dirty, although saveBody trims the scenario before
        // sending it.
        view.setScenario("Rain ");
        QVERIFY(view.isDirty());
        view.cancel();
        QVERIFY(view.showingDiscardConfirm());
        view.setScenario("Rain");
        QVERIFY(!view.isDirty());
    }

    void theBodyKeepsWhatTheSheetDoesNotOwn_data()
    {
        QTest::addColumn<json>("config");
        QTest::addColumn<std::function<void(RoleplayOptionsView &)>>("edit");
        QTest::addColumn<json>("narrator"); // null JSON for "absent"
        // Tells two cases apart that the narrator value alone cannot: a key sent as null (present)
        // and a key left out (not present).
        QTest::addColumn<bool>("narratorPresent");
        QTest::addColumn<json>("judge");
        using Edit = std::function<void(RoleplayOptionsView &)>;
        // A data row must stream exactly the column's type, so each lambda is converted to Edit
        // first.
        const Edit none = [](RoleplayOptionsView &) {};
        // Outside story mode an untouched narrator that was never stored must not appear in the
        // body, not even as null. The judge has no such exception and goes out as null.
        QTest::newRow("group, narrator absent stays absent") << json::object() << none << json() << false << json(nullptr);
        // "old-9" is in no model group, yet it must survive a save that did not touch it.
        QTest::newRow("group, unlisted narrator stays")
            << json{{"narratorModelId", "old-9"}, {"judgeModelId", "corvina-2"}} << none << json("old-9") << true
            << json("corvina-2");
        QTest::newRow("group, narrator changed is written")
            << json::object() << Edit([](RoleplayOptionsView &v) { v.setNarratorModel("corvina-2"); })
            << json("corvina-2") << true << json(nullptr);
        // The empty id stands for "same as the model". In story mode it is written as an explicit
        // null, which replaces the stored "corvina-2".
        QTest::newRow("story mode, same as the model")
            << json{{"storyMode", true}, {"narratorModelId", "corvina-2"}}
            << Edit([](RoleplayOptionsView &v) { v.setNarratorModel(""); }) << json(nullptr) << true << json(nullptr);
        // Clearing the judge sends null and does not omit the key, so the stored "corvina-2" is
        // replaced. The narrator, untouched, is still left out.
        QTest::newRow("judge back to none")
            << json{{"judgeModelId", "corvina-2"}} << Edit([](RoleplayOptionsView &v) { v.setJudgeModel(""); })
            << json() << false << json(nullptr);
    }
    void theBodyKeepsWhatTheSheetDoesNotOwn()
    {
        QFETCH(json, config);
        QFETCH(std::function<void(RoleplayOptionsView &)>, edit);
        QFETCH(json, narrator);
        QFETCH(bool, narratorPresent);
        QFETCH(json, judge);
        RoleplayStory *story = storyWith(config);
        RoleplayOptionsView view(*story, store(), models());
        edit(view);
        // The draft alone is not enough to build the body: the original values and the stored
        // session are passed along, and the session is where the cast and the unknown key come
        // from.
        const json body = view.draft().saveBody(view.original(), *story->session());
        const json sent = body.at("roleplayConfig");
        QCOMPARE(sent.contains("narratorModelId"), narratorPresent);
        // at() throws on a missing key, so the value is compared only where the key is expected.
        if (narratorPresent)
            QCOMPARE(sent.at("narratorModelId"), narrator);
        QCOMPARE(sent.at("judgeModelId"), judge);
        QCOMPARE(sent.at("participants"), cast());
        QCOMPARE(sent.at("futureKey"), json({{"a", 1}}));
    }

    void titlesAndNormalisedValuesGoBack_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<json>("top");
        QTest::addColumn<json>("sentTitle");
        // A title of spaces trims to nothing and falls back to the stored "Tale", so a blank field
        // cannot erase a title.
        QTest::newRow("blank keeps the stored title") << "   " << json::object() << json("Tale");
        QTest::newRow("trimmed") << "  Night  " << json::object() << json("Night");
        // The stored title is the number 5, which is no string to fall back on, so the empty title
        // is sent.
        QTest::newRow("blank without a stored string") << "" << json{{"title", 5}} << json("");
    }
    void titlesAndNormalisedValuesGoBack()
    {
        QFETCH(QString, title);
        QFETCH(json, top);
        QFETCH(json, sentTitle);
        // The stored values are out of range, unknown or padded, and the test edits none of them.
        // The body still carries the normalised forms: 50 goes back as 20, "odd" as "smart" and "
        // x " as "x".
        RoleplayStory *story = storyWith({{"storyAutoReplyLimit", 50}, {"replyStrategy", "odd"}, {"scenario", " x "}}, top);
        RoleplayOptionsView view(*story, store(), models());
        view.setTitle(title);
        view.setModel(" corvina-9 ");
        const json body = view.draft().saveBody(view.original(), *story->session());
        QCOMPARE(body.at("title"), sentTitle);
        // Unlike the title and the scenario, the model id is sent exactly as set, spaces included.
        QCOMPARE(body.at("model"), json(" corvina-9 "));
        const json config = body.at("roleplayConfig");
        QCOMPARE(config.at("storyAutoReplyLimit"), json(20));
        QCOMPARE(config.at("replyStrategy"), json("smart"));
        // This key was never stored. The body writes the sheet's defaults too, as it does for the
        // chapter title and affection below.
        QCOMPARE(config.at("replyLength"), json("normal"));
        QCOMPARE(config.at("scenario"), json("x"));
        QCOMPARE(config.at("storyChapterTitle"), json(""));
        QCOMPARE(config.at("affectionEnabled"), json(false));
    }

    void saveAdoptsTheReturnedRecordAndCloses()
    {
        RoleplayStory *story = storyWith({{"storyMode", true}});
        RoleplayOptionsView view(*story, store(), models());
        view.setChapterTitle(" Chapter Two ");
        QSignalSpy closes(&view, &RoleplayOptionsView::closeRequested);
        view.save();
        // The saving state is set inside save(), before any reply can arrive, and canSave() turns
        // false with it. That keeps a second save from starting meanwhile.
        QVERIFY(view.isSaving() && !view.canSave());
        // Runs the event loop until the reply is handled. The checks below would be too early
        // without it.
        QTRY_COMPARE(closes.size(), 1);
        QVERIFY(!view.isSaving());
        QCOMPARE(patchBody().at("roleplayConfig").at("storyChapterTitle"), json("Chapter Two"));
        // Both holders of the record must take over the reply: the open story here, and the
        // store's own session just after.
        QCOMPARE(RoleplaySession::chapterTitle(story->session()->roleplayConfig()), QString("Chapter Two"));
        QCOMPARE(RoleplaySession::chapterTitle(store().session(story->sessionID())->roleplayConfig()),
                 QString("Chapter Two"));
        QCOMPARE(store().sessions().first().id(), story->sessionID());
    }

    void aFailedSaveKeepsTheDraftAndARetryWorks()
    {
        RoleplayStory *story = storyWith(json::object());
        RoleplayOptionsView view(*story, store(), models());
        view.setAuthorNote("Slow burn");
        // once() limits the rule to a single request, so the first save gets the 500 and the retry
        // below gets the fake's normal answer.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/sessions/{id}")
                                  .once()
                                  .answer(FakeReply::json({{"error", "Nope"}}, 500)));
        // closeRequested does not fire on failure, so saveFinished is the signal to wait for.
        QSignalSpy finished(&view, &RoleplayOptionsView::saveFinished);
        QSignalSpy closes(&view, &RoleplayOptionsView::closeRequested);
        view.save();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(view.errorText() && !view.errorText()->isEmpty());
        QCOMPARE(view.authorNote(), QString("Slow burn"));
        // The story's record must not take the new note until the service has accepted it. Only
        // the draft holds it for now.
        QCOMPARE(RoleplaySession::authorNote(story->session()->roleplayConfig()), QString());
        QCOMPARE(closes.size(), 0);
        view.dismissError();
        view.save();
        QTRY_COMPARE(closes.size(), 1);
        QCOMPARE(RoleplaySession::authorNote(story->session()->roleplayConfig()), QString("Slow burn"));
    }

    void aBusyStoryOrAMissingRecordRefusesSave()
    {
        RoleplayStory *story = storyWith(json::object());
        RoleplayOptionsView view(*story, store(), models());
        story->setGenerating(true);
        QVERIFY(!view.canSave());
        view.save();
        // save() checks the condition itself and does not depend on the button being disabled.
        QVERIFY(!view.isSaving());
        story->setGenerating(false);
        // With the story idle again, the missing record is now the only reason left to refuse.
        story->setSession(std::nullopt);
        QVERIFY(!view.canSave());
        view.save();
        QVERIFY(fake().core().requests("PATCH", "workspace/api/sessions/{id}").empty());
    }

    void outsideChangesReloadOnlyACleanDraft()
    {
        RoleplayStory *story = storyWith({{"scenario", "Rain"}});
        RoleplayOptionsView view(*story, store(), models());
        RoleplaySession changed = *story->session();
        JSONObject config = changed.roleplayConfig();
        config["scenario"] = "Snow";
        changed.setRoleplayConfig(config);
        story->setSession(changed);
        // Nothing runs the event loop in between, so the view must have reloaded during
        // setSession().
        QCOMPARE(view.scenario(), QString("Snow"));
        QVERIFY(!view.isDirty());

        // From here the draft is dirty, and the reload is refused as a whole: the scenario stays
        // "Snow" although only the world info was edited. Merging field by field would show
        // "Hail".
        view.setWorldInfo("Edited");
        config["scenario"] = "Hail";
        changed.setRoleplayConfig(config);
        story->setSession(changed);
        QCOMPARE(view.scenario(), QString("Snow"));
        QCOMPARE(view.worldInfo(), QString("Edited"));
    }

    void pickersShowUnlistedModelsFirst()
    {
        // Neither "gone-1" nor "old-9" is in the groups from init(), so each picker has to add a
        // row for the id in use or the current choice would not be shown.
        RoleplayStory *story = storyWith({{"judgeModelId", "old-9"}}, {{"model", "gone-1"}});
        RoleplayOptionsView view(*story, store(), models());
        const QVariantMap first = view.modelRows().first().toMap();
        QCOMPARE(first.value("id").toString(), QString("gone-1"));
        QCOMPARE(first.value("name").toString(), RoleplayModelRelay::displayName("gone-1"));
        // The unlisted model plus the two listed ones.
        QCOMPARE(view.modelRows().size(), 3);
        const QVariantList judges = view.judgeRows();
        // The judge picker starts with an empty id, the choice of no judge, and the unlisted id
        // comes second. With the two listed models that makes 4.
        QCOMPARE(judges[0].toMap().value("id").toString(), QString());
        QCOMPARE(judges[1].toMap().value("id").toString(), QString("old-9"));
        QCOMPARE(judges.size(), 4);
        // No narrator is stored, so there is no unlisted id to add and the count is one lower than
        // for the judges.
        QCOMPARE(view.narratorRows().size(), 3);

        view.setModel("");
        QCOMPARE(view.modelRows().first().toMap().value("name").toString(), QString("\u2014"));
        // The groups are emptied after the view was built, so the view must read its model source
        // anew and not keep a list from construction.
        m_setup->groups.clear();
        QVERIFY(view.showsNoModels());
    }

    void participantRowsComeFromTheRecord()
    {
        RoleplayStory *story = storyWith(json::object());
        RoleplayOptionsView view(*story, store(), models());
        const QVariantList rows = view.participantRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].toMap().value("isUser").toBool());
        // The user has no appearance, so the prompt is the detail. Ann has both and shows "Tall",
        // so the appearance wins. Bo has neither and gets an empty text.
        QCOMPARE(rows[0].toMap().value("detail").toString(), QString("Me, myself"));
        QCOMPARE(rows[1].toMap().value("detail").toString(), QString("Tall"));
        QCOMPARE(rows[2].toMap().value("detail").toString(), QString());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it, or its
// meta-object would be undefined at link time.
HALVERN_TEST(RoleplayOptionsViewTest)
#include "RoleplayOptionsViewTest.moc"
