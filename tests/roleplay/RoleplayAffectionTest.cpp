/*
 * Checks how affection values, stages, nicknames, presence and joins are worked out from a story
 * held as JSON. A test builds a story with config() and a message list with messages().
 * RoleplaySession functions then change the story in place, and RoleplayAffection or
 * RoleplaySession readers derive results from it. The message list matters as much as the records,
 * because a record counts only while the message it names is in the list. Many inputs are mistyped
 * on purpose, to pin down that bad records are passed over and not fatal.
 */
#include "TestRegistry.h"

#include "roleplay/RoleplayAffection.h"

#include <QRegularExpression>
#include <QTest>

using namespace halvern;
using json = nlohmann::json;
using RoleplayAffection::Stage;

// QTest stores data columns by meta type, so both types are declared to it here, at global scope,
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(std::optional<QString>)

// The derivations over a story's affection, stage and presence records: values and clamps,
// stages, played events, nicknames, presence replay, and joins with their refusals.
class RoleplayAffectionTest : public QObject {
    Q_OBJECT

    // A story with the player and two characters, affection on.
    static json config(json extra = json::object())
    {
        // The player stands at index 0, and noValuesWithoutAffectionOrPlayer() erases that index,
        // so keep the order. Participant ids (p_a) differ from library ids (a): logs and nicknames
        // use the first, while join() is tested against the second.
        json config = json::parse(R"({"affectionEnabled": true, "participants": [
            {"id": "user", "isUser": true, "name": "Me"},
            {"id": "p_a", "sourceCharacterId": "a", "name": "Ann"},
            {"id": "p_b", "sourceCharacterId": "b", "name": "Bo"}]})");
        // update() replaces whole top-level keys. An extra that names "affectionEnabled" overrides
        // the default, and one that named "participants" would drop all three entries.
        config.update(extra);
        return config;
    }
    // Builds messages that carry nothing but an id, which is what log, event and presence records
    // refer to.
    static QList<RoleplayMessage> messages(const QStringList &ids)
    {
        QList<RoleplayMessage> list;
        for (const QString &id : ids)
            list.append(RoleplayMessage(json{{"id", id.toStdString()}}));
        return list;
    }
    // Records in the tests use the id "gone" for a deleted message, so that id must stay out of
    // this list.
    static const inline QStringList allMessages{"m1", "m2", "m3", "m4"};

private slots:
    // Rows sit on or next to the edges of the stages: -61 is still hatred while -60 is already
    // hostile, and 79 is close while 80 is beloved. A value under -100 belongs to no cold stage
    // and falls back to stranger.
    void stageOfAValue_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<Stage>("stage");
        QTest::newRow("-101 below the scale") << qint64(-101) << Stage::stranger;
        QTest::newRow("-100") << qint64(-100) << Stage::hatred;
        QTest::newRow("-61") << qint64(-61) << Stage::hatred;
        QTest::newRow("-60") << qint64(-60) << Stage::hostile;
        QTest::newRow("-30") << qint64(-30) << Stage::dislike;
        QTest::newRow("-1") << qint64(-1) << Stage::dislike;
        QTest::newRow("0") << qint64(0) << Stage::stranger;
        QTest::newRow("20") << qint64(20) << Stage::familiar;
        QTest::newRow("40") << qint64(40) << Stage::trusted;
        QTest::newRow("79") << qint64(79) << Stage::close;
        QTest::newRow("80") << qint64(80) << Stage::beloved;
        QTest::newRow("100") << qint64(100) << Stage::beloved;
    }
    void stageOfAValue()
    {
        QFETCH(qint64, value);
        QFETCH(Stage, stage);
        QCOMPARE(RoleplayAffection::stage(value), stage);
    }

    void stagesCarryTheirKeysAndNicknameRule()
    {
        QCOMPARE(RoleplayAffection::titleKey(Stage::close), QString("roleplay.affection.stage.close"));
        QCOMPARE(RoleplayAffection::eventKey(Stage::hatred), QString("roleplay.event.hatred"));
        // Collects the stages in the order of allStages, so the comparison fixes both which stages
        // allow a nickname and their order.
        QList<Stage> nicknamed;
        for (Stage stage : RoleplayAffection::allStages)
            if (RoleplayAffection::allowsNickname(stage))
                nicknamed.append(stage);
        QCOMPARE(nicknamed, (QList<Stage>{Stage::close, Stage::beloved}));
        QCOMPARE(RoleplayAffection::portraitStages(),
                 (QList<Stage>{Stage::stranger, Stage::familiar, Stage::trusted, Stage::close, Stage::beloved}));
    }

    void valuesFollowBasesAndClampedLog_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<qint64>("ann");
        QTest::addColumn<qint64>("bo");
        QTest::newRow("no base starts at 10") << "{}" << allMessages << qint64(10) << qint64(10);
        // 150 is held at the upper limit of 100, and 2.5 rounds up to 3.
        QTest::newRow("bases rounded and clamped")
            << R"({"affectionBase": {"p_a": 150, "p_b": 2.5}})" << allMessages << qint64(100) << qint64(3);
        // The base "40" is text, not a number, so Bo gets the default of 10 as if no base were
        // given.
        QTest::newRow("negative half rounds away from zero")
            << R"({"affectionBase": {"p_a": -2.5, "p_b": "40"}})" << allMessages << qint64(-3) << qint64(10);
        // Each 8 counts as 5: 90, 95, 100, then still 100 because the value is clamped after each
        // step. The -25 is cut to -10, which ends at 90. Clamping only at the end would give 90 +
        // 15 - 10 = 95.
        QTest::newRow("deltas cut to +5 and the value held at 100")
            << R"({"affectionBase": {"p_a": 90}, "affectionLog": [
                 {"m": "m1", "p": "p_a", "d": 8}, {"m": "m2", "p": "p_a", "d": 8}, {"m": "m3", "p": "p_a", "d": 8},
                 {"m": "m4", "p": "p_a", "d": -25}]})"
            << allMessages << qint64(90) << qint64(10);
        QTest::newRow("a deleted message no longer counts")
            << R"({"affectionLog": [{"m": "m1", "p": "p_a", "d": 5}, {"m": "gone", "p": "p_a", "d": 5}]})"
            << allMessages << qint64(15) << qint64(10);
        // Only m2 is passed, so Ann's +5 on m1 is left out and she stays at 10, while Bo gets 10 -
        // 4 = 6.
        QTest::newRow("messages passed decide")
            << R"({"affectionLog": [{"m": "m1", "p": "p_a", "d": 5}, {"m": "m2", "p": "p_b", "d": -4}]})"
            << QStringList{"m2"} << qint64(10) << qint64(6);
        // Of these entries only the last one counts: 1.5 rounds to 2 and takes Bo from 10 to 12. A
        // delta given as text or a message id given as a number drops the entry.
        QTest::newRow("player, unknown and mistyped entries ignored")
            << R"({"affectionLog": [{"m": "m1", "p": "user", "d": 5}, {"m": "m1", "p": "p_x", "d": 5},
                 "text", {"m": 1, "p": "p_a", "d": 5}, {"m": "m1", "p": "p_b", "d": "5"}, {"m": "m2", "p": "p_b", "d": 1.5}]})"
            << allMessages << qint64(10) << qint64(12);
        QTest::newRow("a log that is no array counts as empty")
            << R"({"affectionLog": {"m": "m1", "p": "p_a", "d": 5}})" << allMessages << qint64(10) << qint64(10);
    }
    void valuesFollowBasesAndClampedLog()
    {
        QFETCH(QString, extra);
        QFETCH(QStringList, kept);
        QFETCH(qint64, ann);
        QFETCH(qint64, bo);
        // The whole hash is compared, so an entry for the player or for the unknown p_x would fail
        // the test as well.
        const QHash<QString, qint64> values = RoleplayAffection::values(config(json::parse(extra.toStdString())), messages(kept));
        QCOMPARE(values, (QHash<QString, qint64>{{"p_a", ann}, {"p_b", bo}}));
    }

    void noValuesWithoutAffectionOrPlayer()
    {
        // Only the JSON boolean true turns affection on. The text "true" here and the number 1
        // below both count as off.
        QVERIFY(RoleplayAffection::values(config({{"affectionEnabled", "true"}}), messages(allMessages)).isEmpty());
        json noPlayer = config();
        // Index 0 is the player. Without one there are no values, even though affection is on and
        // both characters remain.
        noPlayer["participants"].erase(0);
        QVERIFY(RoleplayAffection::values(noPlayer, messages(allMessages)).isEmpty());
        QVERIFY(RoleplayAffection::playedEvents(config({{"affectionEnabled", 1}}), messages(allMessages)).isEmpty());
    }

    void playedEventsKeepOnlyWarmStagesOfKeptMessages()
    {
        // Two entries survive. The others fail for one reason each: a stage that is not warm, a
        // deleted message, an unknown stage name, an entry that is no object, and a participant id
        // that is no text.
        const json story = config(json::parse(R"({"affectionEvents": [
            {"p": "p_a", "s": "familiar", "m": "m1"}, {"p": "p_a", "s": "stranger", "m": "m1"},
            {"p": "p_b", "s": "beloved", "m": "gone"}, {"p": "p_b", "s": "warm", "m": "m1"}, 7,
            {"p": 3, "s": "close", "m": "m1"}, {"p": "p_b", "s": "close", "m": "m2"}]})"));
        QCOMPARE(RoleplayAffection::playedEvents(story, messages(allMessages)),
                 (QList<RoleplayStageEvent>{{"p_a", Stage::familiar, "m1"}, {"p_b", Stage::close, "m2"}}));
    }

    void recordingAStageEventTwiceMovesItToTheEnd()
    {
        // The first two entries name no participant. They match no recorded event, so they must
        // stay untouched at the front while the entry for p_a is replaced.
        json story = config({{"affectionEvents", json::parse(R"(["x", {"s": "close"}, {"p": "p_a", "s": "close", "m": "m1"}])")}});
        RoleplaySession::recordStageEvent("p_a", Stage::close, QString("m1"), std::nullopt, story);
        RoleplaySession::recordStageEvent("p_b", Stage::close, QString("m2"), std::nullopt, story);
        RoleplaySession::recordStageEvent("p_a", Stage::close, QString("m3"), QString("Sunny"), story);
        QCOMPARE(story["affectionEvents"], json::parse(R"(["x", {"s": "close"}, {"p": "p_b", "s": "close", "m": "m2"},
            {"p": "p_a", "s": "close", "m": "m3"}])"));
        QCOMPARE(RoleplaySession::nickname(story, "p_a"), QString("Sunny"));
        // Stranger or below, or without a message, records no event, but a nickname still counts.
        RoleplaySession::recordStageEvent("p_b", Stage::stranger, QString("m4"), std::nullopt, story);
        // Neither of these two calls may add an entry: the first has a message but too low a
        // stage, the second a warm stage but no message. The count therefore stays at 4.
        RoleplaySession::recordStageEvent("p_b", Stage::familiar, std::nullopt, QString("Bee"), story);
        QCOMPARE(story["affectionEvents"].size(), size_t(4));
        QCOMPARE(RoleplaySession::nickname(story, "p_b"), QString("Bee"));
    }

    void nicknamesAreTrimmedAndCut_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("trimmed") << " Sunny\n" << std::optional<QString>("Sunny");
        QTest::newRow("20 characters keep 12") << "abcdefghijklmnopqrst" << std::optional<QString>("abcdefghijkl");
        // The family emoji is one character and e with its combining accent is another, so ten
        // letters, a to j, fill the limit of 12.
        QTest::newRow("graphemes, not code units")
            << QString("👩‍👩‍👧e\u0301abcdefghijklmn") << std::optional<QString>(QString("👩‍👩‍👧e\u0301abcdefghij"));
        QTest::newRow("only spaces removes") << "   " << std::optional<QString>();
    }
    void nicknamesAreTrimmedAndCut()
    {
        QFETCH(QString, given);
        QFETCH(std::optional<QString>, stored);
        // Ann's old nickname shows that a new one replaces it and that blank input removes it.
        // Bo's must survive both.
        json story = config({{"affectionNicknames", {{"p_a", "Old"}, {"p_b", "Bee"}}}});
        RoleplaySession::setNickname(given, "p_a", story);
        QCOMPARE(RoleplaySession::nickname(story, "p_a"), stored);
        QCOMPARE(RoleplaySession::nickname(story, "p_b"), QString("Bee"));
    }

    void removingTheLastNicknameKeepsAnEmptyObject()
    {
        // A nickname record of the wrong type reads as no nickname, and the next write replaces it
        // with an object.
        json story = config({{"affectionNicknames", "broken"}});
        QCOMPARE(RoleplaySession::nickname(story, "p_a"), std::nullopt);
        RoleplaySession::setNickname(std::nullopt, "p_a", story);
        QCOMPARE(story["affectionNicknames"], json::object());
    }

    void affectionLogKeepsOneDeltaPerMessageAndParticipant()
    {
        // The entry without a participant is no match for p_a and stays. The old delta of 2 is
        // removed and the new one goes to the end, so a second call for the same message replaces
        // and does not add up.
        json story = config({{"affectionLog", json::parse(R"([{"m": "m1", "p": "p_a", "d": 2}, {"m": "m1"}, {"m": "m1", "p": "p_b", "d": 1}])")}});
        RoleplaySession::appendAffectionLog("p_a", "m1", 9, story);
        QCOMPARE(story["affectionLog"], json::parse(R"([{"m": "m1"}, {"m": "m1", "p": "p_b", "d": 1}, {"m": "m1", "p": "p_a", "d": 9}])"));
        // Stored unchanged; the cut to +5 applies when values are derived.
        QCOMPARE(RoleplayAffection::values(story, messages(allMessages))["p_a"], qint64(15));
    }

    void presenceReplaysTheLastLeaveOrReturn()
    {
        // The broken log is replaced by an array on the first append. Unlike the affection log,
        // this one keeps every entry, which is why five calls leave five entries.
        json story = config({{"presenceLog", "broken"}});
        RoleplaySession::appendPresence("p_a", "m1", true, "sleep", story);
        RoleplaySession::appendPresence("p_a", "m2", false, "woke", story);
        RoleplaySession::appendPresence("p_a", "m3", true, "errand", story);
        RoleplaySession::appendPresence("p_b", "m1", true, "gone", story);
        RoleplaySession::appendPresence("p_b", "m4", false, "", story);
        QCOMPARE(story["presenceLog"].size(), size_t(5));
        // Ann's last entry is a leave, so she is absent with its reason, "errand". Bo came back in
        // m4 and is not listed.
        QCOMPARE(RoleplaySession::absentParticipants(story, messages(allMessages)), (QHash<QString, QString>{{"p_a", "errand"}}));
        // Deleting the later messages rolls presence back.
        QCOMPARE(RoleplaySession::absentParticipants(story, messages({"m1"})),
                 (QHash<QString, QString>{{"p_a", "sleep"}, {"p_b", "gone"}}));
        story["presenceLog"].push_back(json::parse(R"({"p": "p_b", "m": "m1", "a": "wander"})"));
        // Both added entries belong to m1, so they count even in the shortened list. The reason 5
        // is no text, and p_b then reads as an empty reason in place of "gone".
        story["presenceLog"].push_back(json::parse(R"({"p": "p_b", "m": "m1", "a": "leave", "r": 5})"));
        QCOMPARE(RoleplaySession::absentParticipants(story, messages({"m1"}))["p_b"], QString());
    }

    void joinAppendsTheCharacterAndItsEvent()
    {
        json story = config({{"future", 1}});
        const RoleCard role(json::parse(R"({"id": "c", "name": "Cy", "prompt": "Be Cy", "likes": "tea"})"));
        const auto joined = RoleplaySession::join(role, "came in", 4, story);
        QVERIFY(joined);
        // Only the shape of the id is checked: the library id between "p_" and four hex digits
        // that the test does not know in advance.
        QVERIFY(QRegularExpression("^p_c_[0-9a-f]{4}$").match(joined->id()).hasMatch());
        QCOMPARE(joined->sourceCharacterID(), QString("c"));
        // The returned participant must equal the stored one, so callers can use it without
        // reading the story again. The unrelated key "future" has to survive the join.
        QCOMPARE(story["participants"].back(), joined->raw);
        QCOMPARE(story["joinEvents"], (json::array({{{"participantId", joined->id().toStdString()}, {"reason", "came in"}, {"joinedAtMessageIndex", 4}}})));
        QCOMPARE(story["future"], json(1));
    }

    void joinRefusals_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("extraCharacters");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same library character") << R"({"id": "a", "name": "Other"})" << 0 << false;
        QTest::newRow("same name, other id") << R"({"id": "z", "name": "Bo"})" << 0 << false;
        QTest::newRow("name compared as text") << R"({"id": "z", "name": "bo"})" << 0 << true;
        // The limit of eight includes the player. config() gives three participants, so four
        // extras make seven and leave one place, while five make eight and leave none.
        QTest::newRow("seven participants take one more") << R"({"id": "z", "name": "Zed"})" << 4 << true;
        QTest::newRow("eight participants are full") << R"({"id": "z", "name": "Zed"})" << 5 << false;
    }
    void joinRefusals()
    {
        QFETCH(QString, role);
        QFETCH(int, extraCharacters);
        QFETCH(bool, accepted);
        json story = config();
        for (int i = 0; i < extraCharacters; ++i)
            story["participants"].push_back({{"id", "p_x" + std::to_string(i)}, {"name", "X" + std::to_string(i)}});
        // Copied before the call, because a refused join must leave the story exactly as it was,
        // with no join event either.
        const json before = story;
        const auto joined = RoleplaySession::join(RoleCard(json::parse(role.toStdString())), "r", 1, story);
        QCOMPARE(bool(joined), accepted);
        if (!accepted)
            QCOMPARE(story, before);
        else
            QCOMPARE(RoleplaySession::participants(story).size(), qsizetype(before["participants"].size()) + 1);
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in a .cpp file, and it
// has to come after the class.
HALVERN_TEST(RoleplayAffectionTest)
#include "RoleplayAffectionTest.moc"
