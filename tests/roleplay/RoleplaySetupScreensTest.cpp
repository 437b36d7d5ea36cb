/*
 * Loads the setup screens offscreen as real QML, drives them with clicks and keys, and checks what
 * is visible, which signals leave the screen and what reaches the service fake. The fake starts
 * once for the class, while the store and the model groups are rebuilt around every test row. Most
 * tests follow one path: fill the library, build the C++ view, start the log capture, load the
 * screen with that view as a property, act, then require an empty warning list. The log capture
 * has to exist before the load, or warnings raised while the QML is being created would be missed.
 */
#include "CardKeys.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "RoleplayScreenSupport.h"
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/log/LogCapture.h"
#include "roleplay/editor/RoleplayCharacterEditor.h"
#include "roleplay/setup/RoleplayOptionsView.h"
#include "roleplay/setup/RoleplaySetupView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using halvern::test::shows;

// The story setup screens offscreen: the welcome signed in and out, the role picker, the
// new-story form creating a story and the options sheet saving one against the service fake,
// each without a QML warning.
class RoleplaySetupScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Rebuilt by init for each test row, so selections, stories and model groups held by one world
    // do not leak into the next.
    std::unique_ptr<test::RoleplaySetupWorld> m_setup;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_setup->store; }
    RoleplayModelSource models() { return m_setup->models(); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // The world takes a reference to the running fake, which is why initTestCase has to start
        // the service first.
        m_setup = std::make_unique<test::RoleplaySetupWorld>(fake());
        m_setup->groups = {test::RoleplaySetupWorld::group("Corvina", {"corvina-1", "corvina-2"}),
                           test::RoleplaySetupWorld::group("My Provider", {"app:X/gpt"}, true)};
        fake().roleplay().addRole({{"id", "ann"}, {"name", "Ann"}, {"description", "A café owner with a secret"}});
        fake().roleplay().addRole({{"id", "bo"}, {"name", "Bo"}, {"description", "Loud sailor"}});
        fake().roleplay().addRole({{"id", "cy"}, {"name", "Cy"}});
    }
    void cleanup()
    {
        // Views and QML windows are locals of the test functions, so they are already gone when
        // the store they were given is destroyed here.
        m_setup.reset();
    }

    // The second column is the screenshot's name, so the two states are saved side by side and do
    // not overwrite each other.
    void welcomeFollowsTheSignIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("name");
        QTest::newRow("signed in") << true << "welcome";
        QTest::newRow("signed out or expired") << false << "welcome-signed-out";
    }
    void welcomeFollowsTheSignIn()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, name);
        LogCapture log;
        test::OffscreenQml qml;
        // The property is set as the screen is created, so the checks below see the first state
        // without a switch from a default.
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayWelcome"), {{"signedIn", signedIn}}, QSize(760, 560)));
        QCOMPARE(shows(qml.root, "welcomeContent"), signedIn);
        QCOMPARE(shows(qml.root, "signInPrompt"), !signedIn);
        // These signals are declared in QML and have no C++ member to point at, so the spies need
        // the string form of SIGNAL.
        QSignalSpy stories(qml.root, SIGNAL(newStory()));
        QSignalSpy groups(qml.root, SIGNAL(newGroup()));
        QSignalSpy signIns(qml.root, SIGNAL(signIn()));
        if (signedIn) {
            // The buttons need a minimum width and the message a maximum one, so a long text wraps
            // and does not stretch the page.
            QVERIFY(test::findItem(qml.root, "newStoryButton")->width() >= 120);
            QVERIFY(test::findItem(qml.root, "newGroupButton")->width() >= 120);
            QVERIFY(test::findItem(qml.root, "welcomeMessage")->width() <= 460);
            QVERIFY(test::clickSettled(qml.root, "newStoryButton"));
            QVERIFY(test::clickSettled(qml.root, "newGroupButton"));
            QCOMPARE(stories.size(), 1);
            QCOMPARE(groups.size(), 1);
        } else {
            QVERIFY(test::clickSettled(qml.root, "signInButton"));
            QCOMPARE(signIns.size(), 1);
        }
        test::saveScreenshot(qml.window, name);
        // Signing in or out while shown switches the content with nothing else done.
        qml.root->setProperty("signedIn", !signedIn);
        QCOMPARE(shows(qml.root, "welcomeContent"), !signedIn);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void rolePickerShowsRowsSearchAndLimit()
    {
        // The picker below gets a copy-in list through setRoles, so the library has to be loaded
        // before the roles are read.
        await(store().refresh());
        // The limit is 2: once Ann and Bo are chosen, Cy's row fades to 0.45 and is disabled,
        // while the selection keeps the order of the clicks.
        RoleplayRolePicker picker(2, "roleplay.setup.aiCharacters");
        picker.setRoles(store().roles());
        picker.setFooter("2 of 2");
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayRolePickerPage"), {{"picker", QVariant::fromValue(&picker)}},
                         QSize(560, 520)));
        // Rows are created by the view in its own time, so this waits for the last one before
        // clicking the earlier ones.
        QTRY_VERIFY(shows(qml.root, "roleRow_cy"));
        QVERIFY(test::clickSettled(qml.root, "roleRow_ann"));
        QVERIFY(test::clickSettled(qml.root, "roleRow_bo"));
        QCOMPARE(picker.selection(), QStringList({"ann", "bo"}));
        QTRY_COMPARE(test::findItem(qml.root, "roleRow_cy")->opacity(), 0.45);
        QVERIFY(!test::findItem(qml.root, "roleRow_cy")->isEnabled());
        test::saveScreenshot(qml.window, "role-picker");
        // No name or description in the library holds this word, so the list empties and the
        // no-results message has to take its place.
        picker.setQuery("dragon");
        QTRY_VERIFY(shows(qml.root, "emptySearch"));
        test::saveScreenshot(qml.window, "role-picker-no-results");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void setupFormCreatesAStory()
    {
        // Opens in story mode with Ann already chosen. Adding Bo below makes the cast from which
        // the title "Ann × Bo" is built.
        RoleplaySetupView view(store(), models(), true, QString("ann"));
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplaySetupForm"), {{"view", QVariant::fromValue(&view)}}, QSize(620, 900)));
        // The screen is loaded before the view's appear task runs, so the form also has to cope
        // with its unfilled state without a warning.
        await(view.appear());
        view.aiPicker()->toggle("bo");
        view.setScenario("A storm over the harbour.");
        QTRY_VERIFY(shows(qml.root, "chosenRole_bo"));
        // Story mode offers a narrator model and hides the reply strategy; the test without models
        // opens a group chat and sees the strategy picker.
        QVERIFY(shows(qml.root, "narratorModelPicker"));
        QVERIFY(!shows(qml.root, "strategyPicker"));
        QVERIFY(test::findItem(qml.root, "startButton")->isEnabled());
        test::saveScreenshot(qml.window, "setup-form");

        // The player is chosen on a pushed picker page, which closes on the choice.
        QVERIFY(test::clickSettled(qml.root, "playerRow"));
        QTRY_VERIFY(shows(qml.root, "rolePickerPage"));
        QTRY_VERIFY(shows(qml.root, "roleRow_cy"));
        // The stack takes no clicks while its push still runs.
        QTRY_VERIFY(!test::findItem(qml.root, "setupStack")->property("busy").toBool());
        test::saveScreenshot(qml.window, "setup-player-picker");
        QVERIFY(test::clickSettled(qml.root, "roleRow_cy"));
        // The choice reaches the view first. The wait for the stack that follows covers the page
        // closing, since Start could not be clicked during that transition.
        QTRY_COMPARE(view.playerRoleID(), std::optional<QString>("cy"));
        QTRY_VERIFY(!test::findItem(qml.root, "setupStack")->property("busy").toBool());
        QTRY_VERIFY(shows(qml.root, "startButton"));

        // The spy is set up before the click, so a fast answer cannot slip past it.
        QSignalSpy created(&view, &RoleplaySetupView::created);
        QVERIFY(test::clickSettled(qml.root, "startButton"));
        QTRY_COMPARE(created.size(), 1);
        // Takes the last matching request, the one this click caused. The created signal has
        // arrived by now, so the request must already be recorded.
        const json body = fake().core().requests("POST", "workspace/api/sessions").back().request.json.value();
        // The player is the first participant, so index 0 must name Cy, chosen on the picker page,
        // and not one of the AI characters.
        QCOMPARE(body.at("roleplayConfig").at("participants").at(0).at("sourceCharacterId"), json("cy"));
        QCOMPARE(body.at("title"), json("Ann \u00D7 Bo"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void setupFormWithoutModelsOrLibrary()
    {
        // Both changes come before the view is built and appears, so it never sees a model or a
        // role.
        m_setup->groups.clear();
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").answer(FakeReply::json({{"roles", json::array()}})));
        RoleplaySetupView view(store(), models(), false, QString("ann"));
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplaySetupForm"), {{"view", QVariant::fromValue(&view)}}, QSize(620, 800)));
        await(view.appear());
        // Ann was asked for at construction, but the answered library is empty, so appear drops
        // her and Start stays disabled.
        QVERIFY(view.aiRoleIDs().isEmpty());
        QTRY_VERIFY(shows(qml.root, "noModels"));
        QVERIFY(shows(qml.root, "libraryStatus"));
        QVERIFY(shows(qml.root, "strategyPicker"));
        QVERIFY(!test::findItem(qml.root, "startButton")->isEnabled());
        test::saveScreenshot(qml.window, "setup-form-empty");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void optionsFormSavesTheStory()
    {
        // The configuration holds a player, a character with only an appearance and one with only
        // a prompt, so the form has to show participants with differing fields.
        const std::string id = fake().roleplay().addStory(
            {{"title", "Harbour Nights"},
             {"model", "corvina-1"},
             {"roleplayConfig",
              {{"storyMode", true},
               {"storyAutoReplyLimit", 6},
               {"scenario", "A storm."},
               {"participants",
                json::array({{{"id", "user"}, {"name", "Me"}, {"isUser", true}},
                             {{"id", "p_ann"}, {"name", "Ann"}, {"appearance", "Red coat, grey eyes"}},
                             {{"id", "p_bo"}, {"name", "Bo"}, {"prompt", "A loud sailor"}}})}}}});
        await(store().refresh());
        // The story is looked up after the refresh because the store learns of it only from the
        // service's answer. The view then works on the store's own object.
        RoleplayStory *story = store().story(QString::fromStdString(id));
        RoleplayOptionsView view(*story, store(), models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayOptionsForm"), {{"view", QVariant::fromValue(&view)}}, QSize(620, 1500)));
        QTRY_VERIFY(shows(qml.root, "participant_p_bo"));
        QVERIFY(shows(qml.root, "limitRow") && shows(qml.root, "chapterField"));
        QVERIFY(!shows(qml.root, "strategyPicker"));
        QVERIFY(shows(qml.root, "playerBadge"));
        test::saveScreenshot(qml.window, "options-form");

        // Edits the view directly; only the saving is done through the screen.
        view.setAuthorNote("Keep it slow.");
        QSignalSpy closes(&view, &RoleplayOptionsView::closeRequested);
        QVERIFY(test::clickSettled(qml.root, "saveButton"));
        QTRY_COMPARE(closes.size(), 1);
        // The braces are part of the route name, which matches whatever story id the request
        // carries.
        const json body = fake().core().requests("PATCH", "workspace/api/sessions/{id}").back().request.json.value();
        QCOMPARE(body.at("roleplayConfig").at("authorNote"), json("Keep it slow."));
        // The limit was not touched in the form, so finding 6 in the body shows that a save
        // carries existing settings along with the edited note.
        QCOMPARE(body.at("roleplayConfig").at("storyAutoReplyLimit"), json(6));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
    // The discard question of each form with unsaved text is the confirmation card: Keep
    // Editing left of the highlighted Discard, Return discards unless Tab put the keyboard on
    // Keep Editing, which it then presses and the form stays.
    void theDiscardQuestionsAnswerTheKeys_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("onKeep");
        // Three forms with two answers each give six rows, and the form's name is also the name of
        // the QML file loaded for it.
        for (const char *form : {"RoleplaySetupForm", "RoleplayOptionsForm", "RoleplayCharacterEditorForm"}) {
            QTest::addRow("%s, Return", form) << QString::fromLatin1(form) << false;
            QTest::addRow("%s, on Keep Editing", form) << QString::fromLatin1(form) << true;
        }
    }
    void theDiscardQuestionsAnswerTheKeys()
    {
        QFETCH(QString, form);
        QFETCH(bool, onKeep);
        // The story is needed by the options form alone, but adding it in every row keeps the
        // set-up the same for all three.
        const std::string id = fake().roleplay().addStory({{"title", "Tale"}, {"model", "corvina-1"}});
        await(store().refresh());
        // The three view classes share just QObject here, so the rest of the test reaches their
        // state through properties by name and not through getters.
        std::unique_ptr<QObject> view;
        if (form == u"RoleplaySetupForm")
            view = std::make_unique<RoleplaySetupView>(store(), models(), true, QString("ann"));
        else if (form == u"RoleplayOptionsForm")
            view = std::make_unique<RoleplayOptionsView>(*store().story(QString::fromStdString(id)), store(), models());
        else
            view = std::make_unique<RoleplayCharacterEditor>(store(), std::nullopt);
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl(form), {{"view", QVariant::fromValue(view.get())}}, QSize(620, 900)));
        QSignalSpy discarded(qml.root, SIGNAL(discarded()));
        // Raises the question directly, which spares the test from making unsaved edits in three
        // different forms.
        view->setProperty("showingDiscardConfirm", true);
        // The helper returns a description of what went wrong, or an empty string when the keys
        // did what was expected.
        const QString failure = test::answerFromKeys(qml.window, "keepEditing", "discardChanges", onKeep);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!view->property("showingDiscardConfirm").toBool());
        // The card is looked up from the window's content item because it is shown over the
        // screen, not inside the screen's root item.
        QTRY_VERIFY(!test::findItem(qml.window.contentItem(), "discardChanges", true));
        // Keeping the edits must not emit discarded at all, and discarding must emit it exactly
        // once.
        QCOMPARE(discarded.size(), onKeep ? 0 : 1);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void optionsFormAsksBeforeDiscardingAndShowsAFailedSave()
    {
        const std::string id = fake().roleplay().addStory({{"title", "Tale"}, {"model", "corvina-1"}});
        await(store().refresh());
        RoleplayStory *story = store().story(QString::fromStdString(id));
        RoleplayOptionsView view(*story, store(), models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayOptionsForm"), {{"view", QVariant::fromValue(&view)}}, QSize(620, 900)));
        QQuickItem *overlay = qml.window.contentItem();

        // The trailing blank is deliberate input: after Keep Editing the text must come back
        // exactly as typed, not trimmed.
        view.setScenario("Rain ");
        QSignalSpy discarded(qml.root, SIGNAL(discarded()));
        QVERIFY(test::clickSettled(qml.root, "cancelButton"));
        // Tab onto Keep Editing and Return keep the edits.
        QTRY_VERIFY(test::findItem(overlay, "keepEditing", true));
        QVERIFY(test::standsLeftOf(qml.window, "keepEditing", "discardChanges"));
        QVERIFY(test::tabOnto(qml.window, "keepEditing"));
        test::pressReturn(qml.window);
        QTRY_VERIFY(!view.showingDiscardConfirm());
        QCOMPARE(view.scenario(), QString("Rain "));
        // Asking again proves that the first answer closed the question without switching it off
        // for good.
        QVERIFY(test::clickSettled(qml.root, "cancelButton"));
        test::saveScreenshot(qml.window, "options-discard");
        QVERIFY(test::clickSettled(overlay, "discardChanges"));
        // Nothing but the spy listens to this signal, so the form stays loaded and the failed save
        // below can use the same screen.
        QTRY_COMPARE(discarded.size(), 1);

        // Answers one PATCH with status 500. It has to be in place before the Save click.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/sessions/{id}")
                                  .once()
                                  .answer(FakeReply::json({{"error", "Nope"}}, 500)));
        // saveFinished is emitted for a failed save as well, so it marks the moment from which the
        // error can be looked for.
        QSignalSpy finished(&view, &RoleplayOptionsView::saveFinished);
        QVERIFY(test::clickSettled(qml.root, "saveButton"));
        QTRY_COMPARE(finished.size(), 1);
        QTRY_VERIFY(shows(overlay, "errorAlert") || view.errorText());
        test::saveScreenshot(qml.window, "options-error");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};


HALVERN_TEST(RoleplaySetupScreensTest)
#include "RoleplaySetupScreensTest.moc"
