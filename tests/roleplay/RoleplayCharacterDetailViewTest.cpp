/*
 * Opens the character page on a store that talks to a service fake and checks what the page shows
 * and which requests it causes. The fake is started once, while each test gets a new world with
 * the same two characters. Actions such as promote and delete return at once and finish in the
 * event loop, so the tests first check the busy flag and then wait with the QTRY macros. Signals
 * to the host are counted with spies, and service failures are read from the page's error message.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/library/RoleplayCharacterDetailView.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The character page against the service fake: the facts it reads, the greeting line, promote
// with its forced reload, delete, and both failures in the alert.
class RoleplayCharacterDetailViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built on the fake that m_service owns, so it must be destroyed before the service.
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    std::unique_ptr<RoleplayCharacterDetailView> open(const QString &id)
    {
        // The store must have loaded the characters before the page looks one up by id, so this
        // waits for the refresh to end.
        await(store().refresh());
        auto view = std::make_unique<RoleplayCharacterDetailView>();
        view->setStore(&store());
        view->setRoleID(id);
        return view;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
        // The texts carry outer whitespace and the appearance is blank, so the tests can tell
        // which values are trimmed, kept as they are or left out.
        fake().roleplay().addRole({{"id", "ann"},
                                   {"name", "Ann"},
                                   {"description", "  Runs the café  "},
                                   {"gender", "female"},
                                   {"firstMessage", "  Welcome in!\n"},
                                   {"prompt", "\n Kind and quick \n"},
                                   {"appearance", "   "},
                                   {"likes", "Tea"},
                                   {"exampleDialogue", "Ann: Hi"}});
        // Has a blank first message beside a usable alternate, and sets both flags that are off
        // for the other character.
        fake().roleplay().addRole({{"id", "tmp"}, {"name", "Tem"}, {"temporary", true}, {"builtin", true},
                                   {"firstMessage", " \n "}, {"alternateGreetings", {"Hello"}}});
    }
    void cleanup() { m_world.reset(); }

    void readsTheFactsAndTheGreeting()
    {
        auto view = open("ann");
        QVERIFY(view->exists());
        // The description comes through untouched, while the card texts and the greeting below are
        // trimmed.
        QCOMPARE(view->description(), QString("  Runs the café  "));
        QCOMPARE(view->genderKey(), QString("roleplay.gender.female"));
        QVERIFY(!view->isBuiltin());
        QVERIFY(!view->isTemporary());
        QStringList cards;
        // Joins title key and text so that one list checks the order as well. The blank appearance
        // and the absent dislikes produce no card.
        for (const QVariant &card : view->cards())
            cards << card.toMap()["titleKey"].toString() + "=" + card.toMap()["text"].toString();
        QCOMPARE(cards, QStringList({"roleplay.library.prompt=Kind and quick", "roleplay.editor.likes=Tea",
                                     "roleplay.library.example=Ann: Hi"}));
        QVERIFY(view->hasGreeting());
        const RoleplayMessage greeting = *view->greetingMessage();
        QStringList keys;
        // The JSON object iterates in key order, so the expected list is alphabetical and a new
        // key would fail the test.
        for (auto it = greeting.raw.begin(); it != greeting.raw.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"characterName", "content", "createdAt", "id", "participantId", "role"}));
        QCOMPARE(greeting.raw.at("content"), json("Welcome in!"));
        QCOMPARE(greeting.raw.at("role"), json("assistant"));
        QCOMPARE(greeting.raw.at("participantId"), json(""));
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix of the id, whose remainder is not fixed.
        QVERIFY(greeting.raw.at("id").get<std::string>().rfind("local-", 0) == 0);
        QVERIFY(greeting.raw.at("createdAt").is_number());
        // The time is in whole or fractional seconds since the epoch, not milliseconds. The margin
        // of 5 allows for the time between creation and check.
        QVERIFY(std::abs(greeting.raw.at("createdAt").get<double>() - QDateTime::currentSecsSinceEpoch()) < 5);
        QCOMPARE(view->greetingBubble()->content(), QString("Welcome in!"));
        QCOMPARE(view->greetingBubble()->speakerName(), QString("Ann"));
    }

    void aBlankGreetingShowsNoneEvenWithAlternates()
    {
        auto view = open("tmp");
        // Only the first message decides about the greeting; the alternate "Hello" does not step
        // in for a blank one.
        QVERIFY(!view->hasGreeting());
        QVERIFY(view->isTemporary());
        QVERIFY(view->isBuiltin());
        QVERIFY(view->cards().isEmpty());
    }

    void promoteReloadsAndTheReloadDecides()
    {
        auto view = open("tmp");
        // Opening the page has already requested the characters. Clearing the log makes the
        // promotion its first entry and proves that the later GET is a new one.
        fake().core().clearLog();
        view->promote();
        // The flag is set before promote returns, so the page is busy before the reply arrives.
        QVERIFY(view->isPromoting());
        QTRY_VERIFY(!view->isPromoting());
        QVERIFY(!view->errorMessage());
        const auto log = fake().core().log();
        QStringList calls;
        for (const ServiceLogEntry &entry : log)
            calls << QString::fromStdString(entry.request.method + " " + entry.pattern);
        QCOMPARE(calls.first(), QString("POST workspace/api/roles/{roleId}/promote"));
        QVERIFY(calls.contains("GET workspace/api/roles"));
        // The fake's promotion clears the flag; the page follows the reloaded character.
        QVERIFY(!view->isTemporary());
    }

    void failuresGoToTheAlertAndEnableTheButtonAgain_data()
    {
        QTest::addColumn<bool>("promote");
        QTest::newRow("promote") << true;
        QTest::newRow("delete") << false;
    }
    void failuresGoToTheAlertAndEnableTheButtonAgain()
    {
        QFETCH(bool, promote);
        auto view = open("tmp");
        // The rule answers one matching request with a 503, so the promotion or deletion fails
        // while the characters loaded before stay in the store.
        fake().core().addRule(
            ServiceRule::on(promote ? "POST" : "DELETE", promote ? "workspace/api/roles/{roleId}/promote" : "workspace/api/roles/{roleId}")
                .once()
                .answer(ServiceReplies::workspaceError(503, "Service busy", "busy")));
        QSignalSpy dismissals(view.get(), &RoleplayCharacterDetailView::dismissRequested);
        if (promote) {
            view->promote();
        } else {
            // Asking only opens the confirmation. Confirming closes it and marks the deletion as
            // running in the same call.
            view->askDelete();
            QVERIFY(view->showingDeleteConfirm());
            view->confirmDelete();
            QVERIFY(!view->showingDeleteConfirm());
            QVERIFY(view->isDeleting());
        }
        // Waits for the message first, because the flags checked next are cleared only once the
        // reply is in. The character must still be there and temporary, and the page must not ask
        // to be closed.
        QTRY_COMPARE(view->errorMessage(), std::optional<QString>("Service busy"));
        QVERIFY(!view->isPromoting());
        QVERIFY(!view->isDeleting());
        QVERIFY(view->exists());
        QVERIFY(view->isTemporary());
        QCOMPARE(dismissals.size(), 0);
    }

    void aDeletedCharacterTurnsIntoTheMissingPage()
    {
        auto view = open("ann");
        QSignalSpy dismissals(view.get(), &RoleplayCharacterDetailView::dismissRequested);
        // Confirms directly, which works without asking first.
        view->confirmDelete();
        QTRY_COMPARE(dismissals.size(), 1);
        // The page keeps the id, but the store no longer has the character. An id that never
        // existed gives the same state.
        QVERIFY(!view->exists());
        QVERIFY(!view->isDeleting());
        QVERIFY(!view->errorMessage());
        view->setRoleID("nobody");
        QVERIFY(!view->exists());
    }

    void editAndStartAskTheHost()
    {
        auto view = open("ann");
        QSignalSpy edits(view.get(), &RoleplayCharacterDetailView::editRequested);
        QSignalSpy starts(view.get(), &RoleplayCharacterDetailView::startStoryRequested);
        // Editing both sets the page's own flag and sends the character's id to the host. Neither
        // call needs the event loop, so the spies are read right away.
        view->edit();
        view->startStory();
        QVERIFY(view->showingEditor());
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits[0][0].toString(), QString("ann"));
        QCOMPARE(starts.size(), 1);
    }
};

HALVERN_TEST(RoleplayCharacterDetailViewTest)
#include "RoleplayCharacterDetailViewTest.moc"
