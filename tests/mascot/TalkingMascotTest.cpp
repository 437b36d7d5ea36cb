/*
 * Drives TalkingMascotModel through its public calls on a hand-moved clock and checks the bubble,
 * the face, dozing and the poke streak right at their time limits. init() installs the clock and
 * clears what mascots share across the process, so neither real time nor an earlier test affects a
 * result. Time passes just where a test calls advance(), which also runs the timers that fall due.
 * Tests usually get their model from shown(), already on screen; those about events before the
 * first appearance build it themselves. Pairs such as 2799 and then 1 check the last millisecond
 * before a change and the change itself.
 */
#include "TestRegistry.h"

#include "mascot/core/MascotTime.h"
#include "mascot/talking/TalkingMascotModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QTest>

#include <memory>

using namespace halvern;

namespace {
MascotLine L(const QString &text, MascotMood mood = MascotMood::happy)
{
    return {text, mood};
}
// Looks the key up when called, so the expected text follows whatever language is active, as the
// model's own lines do.
MascotLine keyed(const char *key, MascotMood mood)
{
    return {localized(QString::fromLatin1(key)), mood};
}
} // namespace

// The talking mascot on a virtual clock: lines, reactions, status, cues, dozing, taps and pets.
class TalkingMascotTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualMascotTime> time;
    // Is given a raw pointer to the clock, so it is created after the clock and must go before it.
    // The declaration order gives the same result when the members are destroyed.
    std::unique_ptr<ScopedMascotTime> scope;

    // Sets the base mood before appear(), so a test starts with its resting face and a fresh doze
    // wait. The caller owns the model and can destroy it early, as the timer test at the end does.
    std::unique_ptr<TalkingMascotModel> shown(MascotMood base = MascotMood::idle)
    {
        auto model = std::make_unique<TalkingMascotModel>();
        model->setBaseMood(base);
        model->appear();
        return model;
    }

private slots:
    void init()
    {
        // A local noon, so the greeting is predictable.
        time = std::make_unique<ManualMascotTime>(QDateTime(QDate(2026, 3, 2), QTime(12, 0)).toMSecsSinceEpoch());
        scope = std::make_unique<ScopedMascotTime>(time.get());
        // Spoken statuses, the tip bag and the pet and busy rotations outlive a single mascot.
        // Without this reset, the expected lines would depend on which tests ran before.
        TalkingMascotShared::resetForTests();
    }
    void cleanup()
    {
        // The models are locals of the test functions, so they are already gone when the clock is
        // taken away here.
        scope.reset();
        time.reset();
    }

    // A line with another behind it stays 2800 ms and the last one 4000 ms. Here "two" starts at
    // 2800, "three" at 5600, and the bubble closes at 9600. The base mood is working rather than
    // the default idle, so the last check proves that the face returns to the mood that was set.
    void queuedLinesStayTwoPointEightAndTheLastFour()
    {
        auto m = shown(MascotMood::working);
        m->speak({L("one", MascotMood::proud), L("two", MascotMood::love), L("three", MascotMood::shy)});
        QCOMPARE(m->bubble(), QString("one"));
        QCOMPARE(m->face(), MascotMood::proud);
        time->advance(2799);
        QCOMPARE(m->bubble(), QString("one"));
        time->advance(1);
        QCOMPARE(m->bubble(), QString("two"));
        QCOMPARE(m->face(), MascotMood::love);
        time->advance(2800);
        QCOMPARE(m->bubble(), QString("three"));
        time->advance(3999);
        QCOMPARE(m->bubble(), QString("three"));
        time->advance(1);
        QVERIFY(!m->hasBubble());
        QCOMPARE(m->face(), MascotMood::working);
    }

    void reactionShowsAFaceForTwoAndAHalfSeconds()
    {
        auto m = shown();
        // A cue without a line gives only a face, and only because no bubble is open; cueRules()
        // covers the other case.
        m->setCue(MascotCue{1, std::nullopt, MascotMood::love});
        QCOMPARE(m->face(), MascotMood::love);
        QVERIFY(!m->hasBubble());
        time->advance(2499);
        QCOMPARE(m->face(), MascotMood::love);
        time->advance(1);
        QCOMPARE(m->face(), MascotMood::idle);
    }

    void cueRules()
    {
        auto m = shown();
        // Shows "a" and leaves "b" and "c" waiting, so the cue below has both a visible line and a
        // queue to replace.
        m->speak({L("a"), L("b"), L("c")});
        // A cue with a line replaces everything queued.
        m->setCue(MascotCue{1, L("cue line", MascotMood::proud), MascotMood::dizzy});
        QCOMPARE(m->bubble(), QString("cue line"));
        // The mood of the line wins over the cue's own reaction, dizzy, when the cue has both.
        QCOMPARE(m->face(), MascotMood::proud);
        QCOMPARE(m->pendingCount(), 0);
        // A cue without a line while a bubble shows changes nothing shown.
        m->setCue(MascotCue{2, std::nullopt, MascotMood::crying});
        QCOMPARE(m->face(), MascotMood::proud);
        // The same cue value again does nothing; a removed cue does nothing.
        time->advance(4000);
        QVERIFY(!m->hasBubble());
        // Cue 2 was already taken while the bubble was open, although it showed nothing. Handing
        // in the equal value now must not play it late.
        m->setCue(MascotCue{2, std::nullopt, MascotMood::crying});
        QCOMPARE(m->face(), MascotMood::idle);
        m->setCue(std::nullopt);
        QCOMPARE(m->face(), MascotMood::idle);
        // The same line with a new id counts again.
        m->setCue(MascotCue{3, std::nullopt, MascotMood::crying});
        QCOMPARE(m->face(), MascotMood::crying);
    }

    // A cue present before appear() counts as old news: it is neither shown nor kept for later.
    void cueBeforeTheFirstAppearanceIsNotPlayed()
    {
        TalkingMascotModel m;
        m.setCue(MascotCue{1, L("early"), MascotMood::happy});
        m.appear();
        QVERIFY(!m.hasBubble());
    }

    void statusIsSaidOncePerProcessAlsoByAnotherMascot()
    {
        {
            TalkingMascotModel first;
            first.setStatus(L("Hello there"));
            first.setStatusID(7);
            first.appear();
            QCOMPARE(first.bubble(), QString("Hello there"));
            // A status is recorded as spoken only after it has stood for a second. Without this
            // step, the second mascot would say it too.
            time->advance(1000);
        }
        TalkingMascotModel second;
        second.setStatus(L("Hello there"));
        second.setStatusID(7);
        second.appear();
        QVERIFY(!second.hasBubble());
        // Another identity asks again.
        second.setStatusID(8);
        QCOMPARE(second.bubble(), QString("Hello there"));
    }

    // Id 1 starts at 0 and is replaced at 500, before its second is up. Id 2 then runs its full
    // second and is recorded by 1500. Going back to id 1 therefore speaks again, since nothing was
    // stored for it.
    void statusReplacedWithinASecondIsSaidAgainLater()
    {
        auto m = std::make_unique<TalkingMascotModel>();
        m->setStatus(L("Status"));
        m->setStatusID(1);
        m->appear();
        time->advance(500);
        m->setStatusID(2); // cancels the first run before it recorded
        time->advance(1000);
        m->setStatusID(1);
        QCOMPARE(m->bubble(), QString("Status"));
        // A mascot that goes within the second records nothing.
        TalkingMascotModel gone;
        gone.setStatus(L("Brief"));
        gone.appear();
        QCOMPARE(gone.bubble(), QString("Brief"));
        // At most id 2 can be in the set here: id 1 has just started again, and no time has passed
        // since "Brief" was said.
        QVERIFY(TalkingMascotShared::instance().spokenStatuses.size() <= 1);
    }

    void dozesAfterFortySecondsOfQuiet()
    {
        auto m = shown();
        time->advance(39999);
        QVERIFY(!m->asleep());
        time->advance(1);
        QVERIFY(m->asleep());
        QCOMPARE(m->face(), MascotMood::sleepy);
        // A new resting mood does not wake it.
        m->setBaseMood(MascotMood::happy);
        QVERIFY(m->asleep());
        // canDoze turning off wakes it.
        m->setCanDoze(false);
        QVERIFY(!m->asleep());
        // Longer than a whole doze wait, to show that switching canDoze off also keeps the mascot
        // from falling asleep again.
        time->advance(60000);
        QVERIFY(!m->asleep());
    }

    // After 60000 ms in total, only 30000 have passed since the mood changed, so the mascot is
    // still awake. It falls asleep at 70000, which is 40000 after the change. Once asleep, a mood
    // change no longer matters, as the test above shows.
    void baseMoodChangeRestartsTheDozeWait()
    {
        auto m = shown();
        time->advance(30000);
        m->setBaseMood(MascotMood::happy);
        time->advance(30000);
        QVERIFY(!m->asleep());
        time->advance(10000);
        QVERIFY(m->asleep());
    }

    void doesNotDozeWhileSpeakingOrWhenNotAllowed()
    {
        auto m = shown();
        m->setCanDoze(false);
        time->advance(50000);
        QVERIFY(!m->asleep());
        m->setCanDoze(true);
        // Fifteen lines last 14 x 2800 + 4000 = 43200 ms, so the mascot is still talking at 41000,
        // when a wait counted from the start of the speech would have ended.
        m->speak({L("1"), L("2"), L("3"), L("4"), L("5"), L("6"), L("7"), L("8"), L("9"), L("10"), L("11"), L("12"),
                  L("13"), L("14"), L("15")});
        time->advance(41000);
        QVERIFY(!m->asleep());
    }

    void heldIsSurprisedOverEverything()
    {
        auto m = shown();
        time->advance(40000);
        QVERIFY(m->asleep());
        m->setHeld(true);
        QCOMPARE(m->face(), MascotMood::surprised);
        // A line spoken while held is accepted but stays behind the surprised face. Its mood,
        // love, appears on release, which proves that it was not dropped.
        m->speak({L("x", MascotMood::love)});
        QCOMPARE(m->face(), MascotMood::surprised);
        m->setHeld(false);
        QCOMPARE(m->face(), MascotMood::love);
    }

    // What a tap does depends on the state: it wakes a sleeping mascot, skips to the next line
    // while others are queued, and otherwise starts a line, the first of which is the greeting for
    // the hour.
    void tapWakesSkipsAndGreetsFirst()
    {
        auto m = shown();
        time->advance(40000);
        m->tap();
        QCOMPARE(m->bubble(), localized("mascot.wokenUp"));
        QCOMPARE(m->face(), MascotMood::surprised);
        // Replaces the woken-up line at once; otherwise the next tap would skip to "first" and not
        // to "second".
        m->speak({L("first"), L("second")});
        time->advance(1000);
        m->tap();
        QCOMPARE(m->bubble(), QString("second"));
        // Longer than the 4000 ms of a last line, so the next tap meets no bubble and has nothing
        // to skip.
        time->advance(5000);
        m->tap();
        QCOMPARE(m->bubble(), localized("mascot.greet.noon"));
        QCOMPARE(m->face(), MascotMood::wave);
        time->advance(5000);
        m->tap();
        QVERIFY(m->hasBubble());
        QVERIFY(m->bubble() != localized("mascot.greet.noon"));
    }

    void pokeStreakHuffsThenGetsDizzy()
    {
        auto m = shown();
        // With busy lines set, a tap speaks one of them instead of the greeting. The single line
        // has the happy mood, so any other face comes from the streak.
        m->setBusyLines({L("busy")});
        const QList<MascotMood> faces{MascotMood::happy, MascotMood::happy, MascotMood::huff, MascotMood::huff,
                                      MascotMood::dizzy, MascotMood::happy};
        // The 700 ms steps keep the streak alive. Taps 1 and 2 show the line's own mood, 3 and 4
        // huff, and 5 is dizzy and resets the count, so tap 6 is number 1 again.
        for (int i = 0; i < 6; ++i) {
            m->tap();
            QCOMPARE(m->face(), faces[i]);
            time->advance(700);
        }
        QCOMPARE(m->pokeStreak(), 1);
        // A pause of 0.8 s or more restarts the streak.
        m->tap();
        QCOMPARE(m->pokeStreak(), 2);
        time->advance(800);
        m->tap();
        QCOMPARE(m->pokeStreak(), 1);
    }

    void fifthTapSaysDizzy()
    {
        auto m = shown();
        m->setBusyLines({L("busy")});
        for (int i = 0; i < 5; ++i) {
            m->tap();
            time->advance(100);
        }
        QCOMPARE(m->bubble(), localized("mascot.dizzy"));
        QCOMPARE(m->face(), MascotMood::dizzy);
        // The fifth tap clears the streak itself, without waiting for a pause.
        QCOMPARE(m->pokeStreak(), 0);
    }

    void tapRightAfterAPetOrADropIsIgnored()
    {
        auto m = shown();
        m->pet();
        QCOMPARE(m->bubble(), localized("mascot.pet1"));
        // The limits are inclusive: a tap exactly 800 ms after a pet or 400 ms after a drop is
        // still ignored, and 401 ms after the drop it counts. An ignored tap leaves both the
        // streak and the bubble alone.
        time->advance(800);
        m->tap();
        QCOMPARE(m->pokeStreak(), 0);
        QCOMPARE(m->bubble(), localized("mascot.pet1"));
        time->advance(1);
        TalkingMascotShared::instance().dragEndedAt = time->nowMs();
        time->advance(400);
        m->tap();
        QCOMPARE(m->pokeStreak(), 0);
        time->advance(1);
        m->tap();
        QCOMPARE(m->pokeStreak(), 1);
    }

    void petsRotateOverTheProcess()
    {
        const QList<MascotLine> expected{keyed("mascot.pet1", MascotMood::love), keyed("mascot.pet2", MascotMood::shy),
                                         keyed("mascot.pet3", MascotMood::love), keyed("mascot.pet1", MascotMood::love)};
        // The position is shared and wraps after three lines, so the fourth pet expects pet1
        // again.
        for (int i = 0; i < 4; ++i) {
            auto m = shown(); // a new mascot continues the rotation
            m->pet();
            QCOMPARE(m->bubble(), expected[i].text);
            QCOMPARE(m->face(), expected[i].mood);
        }
    }

    void busyLinesRotateAcrossMascots()
    {
        const QList<MascotLine> busy{L("b0"), L("b1"), L("b2"), L("b3")};
        auto first = shown();
        first->setBusyLines(busy);
        for (int i = 0; i < 2; ++i) {
            first->tap();
            QCOMPARE(first->bubble(), busy[i].text);
            // A pause over 0.8 s keeps the streak at 1; otherwise the huff and dizzy reactions
            // would mix with the rotation.
            time->advance(1000);
        }
        auto second = shown();
        second->setBusyLines(busy);
        // Goes on where the first mascot stopped: i = 2 to 5 gives b2, b3, b0, b1.
        for (int i = 2; i < 6; ++i) {
            second->tap();
            QCOMPARE(second->bubble(), busy[i % 4].text);
            time->advance(1000);
        }
    }

    void greetingByHour_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("mood");
        const int wave = int(MascotMood::wave), sleepy = int(MascotMood::sleepy);
        // Rows sit on the edges of the time ranges. Late night runs across midnight, so it needs
        // rows from both sides of it.
        QTest::newRow("4:59") << 4 << 59 << "mascot.greet.lateNight" << sleepy;
        QTest::newRow("5:00") << 5 << 0 << "mascot.greet.morning" << wave;
        QTest::newRow("10:59") << 10 << 59 << "mascot.greet.morning" << wave;
        QTest::newRow("11:00") << 11 << 0 << "mascot.greet.noon" << wave;
        QTest::newRow("13:59") << 13 << 59 << "mascot.greet.noon" << wave;
        QTest::newRow("14:00") << 14 << 0 << "mascot.greet.afternoon" << wave;
        QTest::newRow("17:59") << 17 << 59 << "mascot.greet.afternoon" << wave;
        QTest::newRow("18:00") << 18 << 0 << "mascot.greet.evening" << wave;
        QTest::newRow("22:59") << 22 << 59 << "mascot.greet.evening" << wave;
        QTest::newRow("23:30") << 23 << 30 << "mascot.greet.lateNight" << sleepy;
        QTest::newRow("0:00") << 0 << 0 << "mascot.greet.lateNight" << sleepy;
    }
    void greetingByHour()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, key);
        QFETCH(int, mood);
        // The time is passed in, so the virtual clock plays no part here.
        const MascotLine line = TalkingMascotModel::greeting(QDateTime(QDate(2026, 5, 1), QTime(hour, minute)));
        QCOMPARE(line.text, localized(key));
        QCOMPARE(int(line.mood), mood);
    }

    void chatTipsAreNineGroupsInTableOrder()
    {
        const auto groups = TalkingMascotModel::chatTips();
        QCOMPARE(groups.size(), 9);
        int lines = 0;
        for (const auto &g : groups)
            lines += int(g.size());
        QCOMPARE(lines, 14); // 3 + 2 + 2 + 2 + 5 single lines
        QCOMPARE(groups[0][0], keyed("mascot.chat.intro1", MascotMood::happy));
        QCOMPARE(groups[8][0], keyed("mascot.chat.company", MascotMood::shy));
    }

    // Groups are drawn from a bag without putting them back, and the bag is refilled when empty.
    // The risky place is the seam between two bags, where the last group of one could also be the
    // first of the next.
    void tipBagNeverRepeatsBackToBackAndCoversEveryGroup()
    {
        auto m = shown();
        m->setTips({{L("host tip")}});
        // Uses up the greeting, which does not come from the bag; left in, it would shift every
        // cycle of ten by one.
        QCOMPARE(m->pickLine().first().text, localized("mascot.greet.noon"));
        // 1 host group + 9 built-in groups = 10 candidates; 200 picks cross many refills.
        QList<QString> picked;
        for (int i = 0; i < 200; ++i)
            picked << m->pickLine().first().text;
        for (int i = 1; i < picked.size(); ++i)
            QVERIFY2(picked[i] != picked[i - 1], qPrintable(picked[i]));
        // Each cycle of ten holds every group once.
        for (int cycle = 0; cycle < 20; ++cycle)
            QCOMPARE(QSet<QString>(picked.begin() + cycle * 10, picked.begin() + cycle * 10 + 10).size(), 10);
        // Adding a candidate refills at the next pick.
        m->setStatus(L("status line"));
        m->pickLine();
        // tipBagSize is the number of candidates at the last fill, 10 + 1 for the status. The pick
        // above took one of those 11, so 10 remain.
        QCOMPARE(TalkingMascotShared::instance().tipBagSize, 11);
        QCOMPARE(TalkingMascotShared::instance().tipBag.size(), 10);
    }

    void everyOwnLineHasItsText()
    {
        // Fixes the language so that the lookups do not depend on the machine. The checks rely on
        // a missing text coming back as its own key.
        UserDefaults::standard().setString("app_language", "en");
        QStringList keys{"mascot.wokenUp", "mascot.dizzy", "mascot.pet1", "mascot.pet2", "mascot.pet3",
                         "mascot.name", "mascot.tapHint", "mascot.petAction"};
        for (const QString &key : keys)
            QVERIFY2(localized(key) != key, qPrintable(key));
        // Goes through all 24 hours, so each greeting key is looked up at least once.
        for (int hour = 0; hour < 24; ++hour) {
            const MascotLine line = TalkingMascotModel::greeting(QDateTime(QDate(2026, 1, 1), QTime(hour, 0)));
            QVERIFY2(!line.text.startsWith("mascot."), qPrintable(line.text));
        }
        for (const auto &group : TalkingMascotModel::chatTips())
            for (const MascotLine &line : group)
                QVERIFY2(!line.text.startsWith("mascot."), qPrintable(line.text));
        UserDefaults::standard().remove("app_language");
    }

    // Destroying the model must cancel its timers. One left behind would run during the advance()
    // below and reach into a destroyed object.
    void lateTimersOfAGoneMascotChangeNothing()
    {
        auto m = shown();
        m->speak({L("a"), L("b")});
        m->setCue(MascotCue{1, std::nullopt, MascotMood::love});
        QVERIFY(time->pendingTimers() > 0);
        m.reset();
        QCOMPARE(time->pendingTimers(), 0);
        time->advance(60000); // nothing runs, nothing crashes
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the .moc include that follows is needed to
// compile its meta-object code.
HALVERN_TEST(TalkingMascotTest)
#include "TalkingMascotTest.moc"
