/*
 * Checks the values the main window navigates by: destinations as hashable keys, chat modes read
 * from text and from stored defaults, and the date groups of the conversation list. The value
 * checks pass plain inputs to free functions, while the last two tests insert records into an
 * in-memory store and hand the resulting pointers on. The date checks bring their own zone and
 * their own present moment, so their results do not depend on the machine's clock or zone. Qt Test
 * runs a function once for each row of its _data partner.
 */
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "app/navigation/MacChatMode.h"
#include "model/values/MacDateGroup.h"
#include "app/navigation/MacDestination.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

#include <unordered_set>

using namespace halvern;
using namespace halvern::test;

namespace {
// A zone with daylight saving, which the rows around the March change need.
const QTimeZone berlin("Europe/Berlin");

QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
}
} // namespace

class NavigationModelTest : public QObject {
    Q_OBJECT
private slots:
    void destinationEquality()
    {
        const QUuid id = QUuid::createUuid();
        QVERIFY(MacDestination::conversation(id) == MacDestination::conversation(id));
        QVERIFY(!(MacDestination::conversation(id) == MacDestination::conversation(QUuid::createUuid())));
        QVERIFY(!(MacDestination::story("a") == MacDestination::story("b")));
        QVERIFY(!(MacDestination::story("a") == MacDestination::story("A")));
        QVERIFY(!(MacDestination::image() == MacDestination::video()));
        // Four entries collapse to two. Equal destinations have to agree in both == and hash for
        // the set to drop the repeats.
        std::unordered_set<MacDestination> set{MacDestination::image(), MacDestination::image(),
                                               MacDestination::story("a"), MacDestination::story("a")};
        QCOMPARE(set.size(), size_t(2));
        QCOMPARE(MacDestination::conversation(id).hash(), MacDestination::conversation(id).hash());
    }

    void chatModeParsesExactly_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("mode"); // -1: no mode
        QTest::newRow("chat") << "chat" << int(MacChatMode::chat);
        QTest::newRow("code") << "code" << int(MacChatMode::code);
        QTest::newRow("roleplay") << "roleplay" << int(MacChatMode::roleplay);
        QTest::newRow("capital") << "Chat" << -1;
        QTest::newRow("blank") << "" << -1;
        QTest::newRow("padded") << " code" << -1;
    }
    void chatModeParsesExactly()
    {
        QFETCH(QString, raw);
        QFETCH(int, mode);
        const auto parsed = macChatModeFromRaw(raw);
        // A missing mode is flattened to -1 so that one integer column covers both outcomes.
        // Matching respects case and does not trim.
        QCOMPARE(parsed ? int(*parsed) : -1, mode);
    }

    // A stored value that names no mode reads as no mode and is not overwritten, while an absent
    // key reads as chat. Callers can therefore tell the two cases apart.
    void storedModeIsLeftAsItIs()
    {
        UserDefaults::standard().setString(macChatModeKey, "Chat");
        QVERIFY(!storedMacChatMode());
        QCOMPARE(UserDefaults::standard().string(macChatModeKey), std::optional<QString>("Chat"));
        UserDefaults::standard().remove(macChatModeKey);
        QCOMPARE(storedMacChatMode(), std::optional(MacChatMode::chat));
    }

    // Groups 0 and 1 go by calendar day, 2 takes the other dates newer than the same clock time
    // seven days back, and 3 takes the rest.
    void dateGroups_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("group");
        const QDateTime noon = local(2026, 6, 10, 12, 0);
        QTest::newRow("today 00:01") << local(2026, 6, 10, 0, 1) << noon << 0;
        // Only two minutes apart, yet midnight lies between them: the calendar day decides, not
        // the elapsed time.
        QTest::newRow("yesterday 23:59, two minutes ago") << local(2026, 6, 9, 23, 59) << local(2026, 6, 10, 0, 1) << 1;
        QTest::newRow("two days ago, early") << local(2026, 6, 8, 0, 0) << noon << 2;
        QTest::newRow("two days ago, late") << local(2026, 6, 8, 23, 59) << noon << 2;
        QTest::newRow("6 days 23 hours") << noon.addSecs(-(6 * 24 + 23) * 3600) << noon << 2;
        // Seven days before noon on 10 June is noon on 3 June, and that very moment is already
        // group 3. The row above, 13:00 on 3 June, is still group 2.
        QTest::newRow("exactly 7 days") << noon.addDays(-7) << noon << 3;
        QTest::newRow("last month") << local(2026, 5, 1, 9, 0) << noon << 3;
        QTest::newRow("8 days 23 hours") << noon.addSecs(-(8 * 24 + 23) * 3600) << noon << 3;
        QTest::newRow("9 days and a second") << noon.addSecs(-9 * 24 * 3600 - 1) << noon << 3;
        // A future date is neither today nor yesterday but is newer than the seven-day limit, so
        // it lands in group 2.
        QTest::newRow("tomorrow") << local(2026, 6, 11, 9, 0) << noon << 2;
        QTest::newRow("next year") << local(2027, 6, 11, 9, 0) << noon << 2;
        // Clocks went forward on 29 March: 7 calendar days back is only 167 hours ago.
        const QDateTime afterSpringChange = local(2026, 4, 2, 12, 0);
        // The limit is 26 March 12:00 by the clock. A limit of 168 hours would lie at 11:00 that
        // day and put this row into group 2.
        QTest::newRow("7 days across DST") << local(2026, 3, 26, 12, 0) << afterSpringChange << 3;
        QTest::newRow("6 days 23h across DST") << local(2026, 3, 26, 12, 30) << afterSpringChange << 2;
        QTest::newRow("invalid date") << QDateTime() << noon << 3;
    }
    void dateGroups()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(int, group);
        QCOMPARE(int(groupFor(date, DayCalendar{berlin, now})), group);
    }

    void dateGroupRawValues()
    {
        QCOMPARE(macDateGroupFromRaw(3), std::optional(MacDateGroup::earlier));
        QVERIFY(!macDateGroupFromRaw(4));
        QVERIFY(!macDateGroupFromRaw(-1));
    }

    // The input order is today, earlier, today. The result has two pairs, with a before b as
    // given, and no pair for a group without records.
    void groupingKeepsOrderAndSkipsEmptyGroups()
    {
        auto container = ModelContainer::inMemory(storeSchema());
        auto context = container->mainContext();
        const QDateTime now = local(2026, 6, 10, 12, 0);
        // insert() takes over the record and gives back a plain pointer, which the test uses while
        // the container is alive.
        auto make = [&](const QString &title, const QDateTime &updated) {
            auto record = newConversation(title);
            record->setUpdatedAt(updated);
            return context->insert(std::move(record));
        };
        auto *todayA = make("a", now.addSecs(-60));
        auto *old = make("old", local(2026, 5, 2, 8, 0));
        auto *todayB = make("b", now.addSecs(-3600));
        const auto groups = groupedConversations({todayA, old, todayB}, DayCalendar{berlin, now});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].first, MacDateGroup::today);
        QCOMPARE(groups[0].second, QList<ConversationRecord *>({todayA, todayB}));
        QCOMPARE(groups[1].first, MacDateGroup::earlier);
        QCOMPARE(groups[1].second, QList<ConversationRecord *>({old}));
        QVERIFY(groupedConversations({}, DayCalendar{berlin, now}).isEmpty());
    }

    void blankConversation()
    {
        auto container = ModelContainer::inMemory(storeSchema());
        auto context = container->mainContext();
        auto *blank = context->insert(newConversation());
        QVERIFY(isBlankConversation(*blank));
        // A single space already counts as a prompt, as the text is not trimmed for this check.
        blank->setSystemPrompt(" ");
        QVERIFY(!isBlankConversation(*blank));
        auto *withMessage = context->insert(newConversation());
        // The conversation itself is not edited here; a message that belongs to it is enough.
        context->insert(newMessage(withMessage));
        QVERIFY(!isBlankConversation(*withMessage));
    }
};

// A Q_OBJECT class in a .cpp file needs its moc output included after the class.
HALVERN_TEST(NavigationModelTest)
#include "NavigationModelTest.moc"
