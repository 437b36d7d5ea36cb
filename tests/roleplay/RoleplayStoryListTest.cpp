/*
 * Turns sessions into sidebar data and checks each stage of it. The grouping, dating and search
 * functions are called directly on RoleplaySession values built from raw JSON, with a fixed
 * calendar in place of the clock. The model tests run on a store that talks to the fake: they add
 * a story there, await a refresh of the store and only then build the list model. Rename and
 * delete are two-step flows, where a begin call picks the target and a second call carries it out,
 * and the answer arrives later, so its effects are polled for.
 */
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/stories/RoleplayStoryGroups.h"
#include "roleplay/stories/RoleplayStoryListModel.h"
#include "roleplay/store/RoleplayStore.h"

#include "platform/defaults/UserDefaults.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Noon on 10 March 2027 in UTC.
DayCalendar calendar()
{
    // The current time and the zone are both fixed, so the group borders do not move with the
    // clock or the zone of the machine that runs the test.
    return DayCalendar{QTimeZone::utc(), QDateTime(QDate(2027, 3, 10), QTime(12, 0), QTimeZone::utc())};
}

qint64 secondsAt(int daysBefore, int hour)
{
    // Counts back from the same date as calendar(): secondsAt(1, 0) is 9 March 2027, 00:00 UTC,
    // the first second of yesterday.
    return QDateTime(QDate(2027, 3, 10).addDays(-daysBefore), QTime(hour, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

RoleplaySession story(const std::string &id, json times)
{
    json raw = {{"id", id}};
    // The keys of times are merged over the id, so a test chooses which time key the session has;
    // an empty object leaves a session with no time at all.
    raw.update(times);
    return RoleplaySession(raw);
}

QStringList idsOf(const QList<RoleplaySession> &sessions)
{
    QStringList ids;
    for (const RoleplaySession &session : sessions)
        ids << session.id();
    return ids;
}

} // namespace

// The sidebar's story list: date groups, the update time keys, search, rows and the rename and
// delete flows against the service fake.
class RoleplayStoryListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built anew for each test, so store() is valid only between init() and cleanup().
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // The fake outlives the single test, so it is emptied before the new world starts to use
        // it.
        fake().reset();
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
    }
    void cleanup() { m_world.reset(); }

    void storiesFallIntoDateGroups()
    {
        // The sessions are deliberately out of order. "yday" uses the other spelling of the time
        // key and sits exactly on midnight, and "text" holds a date as a string, which does not
        // count as a time.
        const QList<RoleplaySession> sessions{
            story("old", {{"updated_at", secondsAt(400, 9)}}),
            story("now", {{"updated_at", secondsAt(0, 11)}}),
            story("none", json::object()),
            story("yday", {{"updatedAt", secondsAt(1, 0)}}),
            story("three", {{"updated_at", secondsAt(3, 8)}}),
            story("text", {{"updated_at", "2027-03-10"}}),
        };
        const QList<RoleplayStoryGroup> groups = RoleplayStoryGroups::groupedStories(sessions, calendar());
        // Six sessions make four groups: one each for today, yesterday and the week, while the
        // last holds the remaining three.
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups[0].first, RoleplayDateGroup::today);
        QCOMPARE(idsOf(groups[0].second), QStringList{"now"});
        QCOMPARE(groups[1].first, RoleplayDateGroup::yesterday);
        QCOMPARE(idsOf(groups[1].second), QStringList{"yday"});
        QCOMPARE(groups[2].first, RoleplayDateGroup::week);
        // "old" has a real time in 2026 and comes first; "none" and "text" both count as 0 and so
        // follow it in input order.
        QCOMPARE(idsOf(groups[3].second), (QStringList{"old", "none", "text"})); // equal times keep their order
        // An empty library gives no groups at all, not groups without stories.
        QVERIFY(RoleplayStoryGroups::groupedStories({}, calendar()).isEmpty());
    }

    void updateTimeKeys_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("seconds");
        // The smaller value is expected, which shows that the key decides and not the later time.
        QTest::newRow("updated_at wins") << QByteArray(R"({"updated_at": 20, "updatedAt": 30})") << qint64(20);
        // A string of digits is not read as a number, so the reader goes on to the second key.
        QTest::newRow("string falls back") << QByteArray(R"({"updated_at": "20", "updatedAt": 30})") << qint64(30);
        QTest::newRow("truncated") << QByteArray(R"({"updatedAt": 41.9})") << qint64(41);
        // Truncation goes towards zero; rounding down would give -42.
        QTest::newRow("negative truncated") << QByteArray(R"({"updatedAt": -41.9})") << qint64(-41);
        // A JSON true must not pass as the number 1.
        QTest::newRow("bool") << QByteArray(R"({"updatedAt": true})") << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"updatedAt": null})") << qint64(0);
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    }
    void updateTimeKeys()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, seconds);
        QCOMPARE(RoleplayStoryGroups::updateSeconds(RoleplaySession(json::parse(raw.toStdString()))), seconds);
    }

    void searchMatchesTitlesAndNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("blank") << "   " << true;
        // The spaces are trimmed, and letter case and the accent are ignored, so this finds
        // "Café".
        QTest::newRow("title, folded") << " cafe " << true;
        // The title does not contain "bo"; the match comes from a name in the story configuration.
        QTest::newRow("character name") << "bo" << true;
        QTest::newRow("nothing") << "zed" << false;
    }
    void searchMatchesTitlesAndNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        const RoleplaySession session(json{{"title", "Café"}, {"roleplayConfig", test::storyConfig()}});
        QCOMPARE(RoleplayStoryGroups::matches(session, text), kept);
    }

    void rowsNameTheCharactersOnly()
    {
        fake().roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"},
                                    {"roleplayConfig", test::storyConfig({{"storyMode", true}})}});
        // This story has no title and only the player in its cast, so its row has nothing to name
        // or picture.
        fake().roleplay().addStory({{"kind", "roleplay"}, {"roleplayConfig", {{"participants", json::array({{{"isUser", true}, {"name", "Me"}}})}}}});
        await(store().refresh());
        RoleplayStoryListModel list(store());
        QCOMPARE(list.count(), 2);
        const auto row = [&list](int at, int role) { return list.data(list.index(at), role); };
        // The order of the two rows is not assumed: the titled one is looked up, and 1 - tale is
        // then the other.
        const int tale = row(0, RoleplayStoryListModel::titleRole).toString() == "Tale" ? 0 : 1;
        // The names are one list in the interface language.
        UserDefaults::standard().setString("app_language", "en");
        QCOMPARE(row(tale, RoleplayStoryListModel::namesRole).toString(), QStringLiteral("Ann and Bo"));
        // The same model must answer in the new language without being rebuilt, so the names are
        // joined when the row is read.
        UserDefaults::standard().setString("app_language", "ja");
        QCOMPARE(row(tale, RoleplayStoryListModel::namesRole).toString(), QStringLiteral("Ann\u3001Bo"));
        // The setting is shared by the whole process, so it is taken out again before other tests
        // read it.
        UserDefaults::standard().remove("app_language");
        QVERIFY(row(tale, RoleplayStoryListModel::storyModeRole).toBool());
        QCOMPARE(row(tale, RoleplayStoryListModel::avatarNameRole).toString(), QStringLiteral("Ann"));
        QVERIFY(!row(1 - tale, RoleplayStoryListModel::hasAvatarRole).toBool());
        QCOMPARE(row(1 - tale, RoleplayStoryListModel::namesRole).toString(), QString());
        QCOMPARE(row(1 - tale, RoleplayStoryListModel::titleRole).toString(), QString());
        QCOMPARE(row(tale, RoleplayStoryListModel::groupKeyRole).toString(), QStringLiteral("roleplay.group.earlier")); // the fake dates its stories in 2026
    }

    void renameTrimsAndSpacesSendNothing()
    {
        const std::string id = fake().roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"}});
        await(store().refresh());
        RoleplayStoryListModel list(store());
        list.beginRename(QString::fromStdString(id));
        QCOMPARE(list.renameText(), QStringLiteral("Tale"));
        list.setRenameText(QStringLiteral("   \n"));
        // A name of white space only closes the rename as if it were cancelled: the target is
        // cleared and the title stays.
        list.commitRename();
        QCOMPARE(list.renameTargetID(), QString());
        // Nothing signals that a request was not sent, so a wrongly sent one gets 200 ms to reach
        // the fake before the count.
        QTest::qWait(200);
        QCOMPARE(fake().core().count("PATCH", "*"), size_t(0));

        list.beginRename(QString::fromStdString(id));
        list.setRenameText(QStringLiteral("  New name \n"));
        list.commitRename();
        QTRY_COMPARE(list.data(list.index(0), RoleplayStoryListModel::titleRole).toString(), QStringLiteral("New name"));
    }

    void aFailedDeleteShowsTheErrorAndKeepsTheStory()
    {
        const std::string id = fake().roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"}});
        await(store().refresh());
        RoleplayStoryListModel list(store());
        QSignalSpy deleted(&list, &RoleplayStoryListModel::storyDeleted);
        // The rule answers one DELETE and is then used up, so the second attempt below gets the
        // fake's usual answer.
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/sessions/{id}").once().answer(
            FakeReply::json({{"error", "Cannot delete now"}}, 500)));
        list.beginDelete(QString::fromStdString(id));
        list.confirmDelete();
        // The target is cleared by the confirmation itself, before the service has answered.
        QCOMPARE(list.deleteTargetID(), QString());
        QTRY_VERIFY(list.showsActionError());
        QCOMPARE(list.actionError(), QStringLiteral("Cannot delete now"));
        QCOMPARE(list.count(), 1);
        // storyDeleted goes out only for a deletion that succeeded; the failed one leaves both the
        // row and the signal count as they were.
        QCOMPARE(deleted.count(), 0);
        list.dismissActionError();
        list.beginDelete(QString::fromStdString(id));
        list.confirmDelete();
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(list.count(), 0);
    }
};

// The class has Q_OBJECT in a source file, so the moc output has to be included after it, where
// the class is already defined.
HALVERN_TEST(RoleplayStoryListTest)
#include "RoleplayStoryListTest.moc"
