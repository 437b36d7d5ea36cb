#include "OffscreenQml.h"
#include "QuickItems.h"
#include "../roleplay/RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "app/navigation/MacChatMode.h"
#include "app/window/MainWindowModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"
#include "roleplay/chat/RoleplayChatView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QQuickItem>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The list's bottom row lies inside its visible part.
bool atEnd(QQuickItem *root)
{
    QQuickItem *list = test::findShownItem(root, QStringLiteral("messageList"));
    QQuickItem *bottom = test::findShownItem(root, QStringLiteral("bottomRow"));
    if (!list || !bottom || !bottom->isVisible())
        return false;
    const QPointF end = bottom->mapToItem(list, QPointF(0, bottom->height()));
    return end.y() <= list->height() + 0.5 && end.y() >= 0;
}

// Types the text into the focused item, key by key.
void typeText(QQuickWindow &window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

bool shows(QQuickItem *root, const QString &name)
{
    return test::findShownItem(root, name) != nullptr;
}

// A long reply of two speakers, streamed in small pieces a few milliseconds apart.
RoleplayTurn longGroupReply()
{
    RoleplayTurn turn;
    turn.event(RoleplayTurn::meta({"p_ann", "p_bo"}));
    for (const auto &[id, name] : {std::pair{"p_ann", "Ann"}, std::pair{"p_bo", "Bo"}}) {
        turn.event(RoleplayTurn::participantStart(id, name));
        std::string text;
        for (int piece = 0; piece < 60; ++piece) {
            const std::string words = "The tide turns slowly along the harbour wall, ";
            text += words;
            turn.event(RoleplayTurn::delta(words, std::string(id))).sleep(8ms);
        }
        turn.commit({{"role", "assistant"}, {"content", text}, {"participantId", id}, {"characterName", name}});
        turn.event(RoleplayTurn::participantDone(id, "$lastMessageId"));
    }
    turn.event(RoleplayTurn::done());
    return turn;
}

} // namespace

// The story road in the main window offscreen, against the service fake: pick a story in the
// sidebar, send a line, watch a long group reply stream in with the list following its end,
// stop a second turn without an error, and see a 429 refusal in the alert with the line back.
class StoryScreenRoadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { UserDefaults::standard().removeAll(); }

    void playAStoryFromTheSidebar()
    {
        ServiceFake &fake = *m_service->fake;
        test::RoleplaySetupWorld world(fake);
        world.groups = {test::RoleplaySetupWorld::group("Corvina", {"corvina-1"})};
        const std::string id = fake.roleplay().addStory(
            {{"kind", "roleplay"}, {"title", "Harbour Lights"}, {"model", "corvina-1"},
             {"roleplayConfig", test::storyConfig()}});
        for (int line = 0; line < 12; ++line)
            fake.roleplay().addMessage(id, {{"role", line % 2 ? "assistant" : "user"},
                                            {"content", "An earlier line of the story, long enough to wrap once or twice "
                                                        "in the list so that the story fills more than one screen."},
                                            {"participantId", line % 2 ? "p_ann" : "user"},
                                            {"characterName", line % 2 ? "Ann" : ""}});

        auto container = ModelContainer::inMemory(storeSchema());
        storeMacChatMode(MacChatMode::roleplay);
        MainWindowModel model{*world.session.store, container->mainContext(), UserDefaults::standard()};
        model.useRoleplayStore(world.store);
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1100, 760)));
        QQuickItem *root = view.window.contentItem();

        // Pick the story in the sidebar: its screen opens at the end of the story.
        const QString row = QStringLiteral("storyRow-") + QString::fromStdString(id);
        QTRY_VERIFY_WITH_TIMEOUT(shows(root, row), 10000);
        QVERIFY(test::clickSettled(root, row));
        QTRY_VERIFY(shows(root, QStringLiteral("storyScreen")));
        auto *screenView = qvariant_cast<RoleplayChatView *>(test::findItem(root, "storyScreen")->property("view"));
        QVERIFY(screenView);
        RoleplayStory *story = screenView->story();
        QTRY_VERIFY_WITH_TIMEOUT(story->hasLoaded() && story->messages().size() == 12, 10000);
        QTRY_VERIFY(atEnd(root));

        // Send a line with Return; the reply streams in and the list keeps its end in view.
        fake.story().addTurn(longGroupReply());
        QQuickItem *field = test::findItem(root, QStringLiteral("inputField"));
        field->forceActiveFocus();
        typeText(view.window, QStringLiteral("Who lit the lamps?"));
        QTest::keyClick(&view.window, Qt::Key_Return);
        QTRY_VERIFY(story->isGenerating());
        int followedSamples = 0;
        int samples = 0;
        while (story->isGenerating() && samples < 400) {
            QTest::qWait(25);
            ++samples;
            // Streamed text on screen with the end in view: the list follows the reply.
            if (!story->pending().isEmpty() && !story->pending().constLast().content().isEmpty() && atEnd(root))
                ++followedSamples;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!story->isBusy(), 15000);
        QVERIFY2(followedSamples >= 3, qPrintable(QString::number(followedSamples)));
        QCOMPARE(fake.story().turns().size(), size_t(1));
        QTRY_COMPARE(story->messages().constLast().characterName(), QStringLiteral("Bo"));
        QVERIFY(!screenView->showsError());

        // A second turn stalls; stop ends it without an error.
        const std::string gate = test::uniqueGate("second turn");
        fake.story().addTurn(RoleplayTurn()
                                 .event(RoleplayTurn::meta({"p_ann"}))
                                 .event(RoleplayTurn::participantStart("p_ann", "Ann"))
                                 .event(RoleplayTurn::delta("Wait, ", "p_ann"))
                                 .stallUntil(gate));
        field->forceActiveFocus();
        typeText(view.window, QStringLiteral("And then?"));
        QTest::keyClick(&view.window, Qt::Key_Return);
        QTRY_VERIFY(shows(root, QStringLiteral("stopButton")));
        QTRY_VERIFY(story->task().has_value());
        // Stopped once the service has taken the turn (its reply streams): the line stays taken.
        QTRY_VERIFY_WITH_TIMEOUT(!story->pending().isEmpty() && story->pending().constLast().content() == "Wait, ", 10000);
        QVERIFY(test::clickSettled(root, QStringLiteral("stopButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!story->isBusy(), 15000);
        fake.core().release(gate);
        QTest::qWait(200);
        QVERIFY(!screenView->showsError());
        QVERIFY(!shows(root, QStringLiteral("errorAlert")));
        QCOMPARE(screenView->input(), QString());

        // The service is busy: the alert says so and the line comes back to the empty field.
        fake.story().addTurn(RoleplayTurn::refuse(FakeReply::json({{"error", "Too many requests (429)"}}, 429)));
        QTRY_VERIFY(shows(root, QStringLiteral("sendButton")));
        field->forceActiveFocus();
        typeText(view.window, QStringLiteral("Try once more"));
        QTest::keyClick(&view.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screenView->showsError(), 15000);
        QVERIFY(screenView->errorText().contains(QStringLiteral("429")));
        QTRY_COMPARE(screenView->input(), QStringLiteral("Try once more"));
        test::saveScreenshot(view.window, "story-road-429");
        screenView->dismissError();
        // Qt's animation timer notes a driver stop it already made when the typing row's
        // animation ends on the offscreen platform; that is no warning of ours.
        QStringList warnings = test::warningsIn(log);
        warnings.removeIf([](const QString &line) { return line.contains(QLatin1String("stopAnimationDriver")); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(StoryScreenRoadTest)
#include "StoryScreenRoadTest.moc"
