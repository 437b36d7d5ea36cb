/*
 * Feeds one message at a time, as JSON or as a QML-style map, to a bubble's view model and checks
 * what comes back: texts, flags, badges, banner, pager and the signals its actions emit. A test
 * builds its own model, calls setters, then reads getters or counts emissions with QSignalSpy.
 * Functions ending in _data fill a table of inputs and expected results, and the function of the
 * same name runs once for each row. The model's clock is set on the class rather than on an
 * object, so init and cleanup install and remove it around each run.
 */
#include "TestRegistry.h"

#include "platform/async/Time.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

// nlohmann's parse throws on malformed text, so a mistyped literal stops the test instead of
// giving an empty record that might still satisfy a check.
RoleplayMessage message(const char *json)
{
    return RoleplayMessage(nlohmann::json::parse(json));
}

RoleplayParticipant participant(const char *json)
{
    return RoleplayParticipant(nlohmann::json::parse(json));
}

} // namespace

// m_time lives as long as this object and is not set back between tests, so a test may rely on how
// far it advances the clock, but not on the clock's absolute reading.
class RoleplayMessageBubbleModelTest : public QObject {
    Q_OBJECT
    ManualTime m_time;

private slots:
    // Qt Test calls init before each test function and again before each data row, so a row never
    // starts without the manual clock.
    void init() { RoleplayMessageBubbleModel::setSleeper(&m_time); }
    // The sleeper pointer is static and outlives this object. Clearing it keeps the class from
    // holding the address of m_time after the test object is gone.
    void cleanup() { RoleplayMessageBubbleModel::setSleeper(nullptr); }

    // The rows pack eleven results into one string. For "character line", 1|0|0|0|0 means text
    // present but no player, director, narrator or local line; then come the names and the avatar,
    // and 0|0|1 offers deletion without a hover bar or editing.
    void derivesWhatTheBubbleShows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("withPlayer");
        QTest::addColumn<QString>("expected");
        // expected: content|user|director|narrator|local|speaker|avatarName|avatarText|hoverBar|edit|delete
        QTest::newRow("character line")
            << QByteArray(R"({"id":"m1","role":"assistant","content":"Hi","characterName":"Mia","participantId":"p_1"})")
            << true << "1|0|0|0|0|Mia|Mia|char.png|0|0|1";
        // Both names come out empty although the participant record says Mia: they follow the
        // message's characterName, which this line lacks. The avatar still comes from the
        // participant.
        QTest::newRow("narrator by id")
            << QByteArray(R"({"id":"m2","role":"assistant","content":"Rain.","participantId":"narrator"})") << true
            << "1|0|0|1|0|||char.png|0|0|1";
        // The name alone marks a narrator line, with no participantId, and it is still reported as
        // speaker and avatar name.
        QTest::newRow("narrator by name")
            << QByteArray(R"({"id":"m3","role":"assistant","content":"Rain.","characterName":"旁白"})") << true
            << "1|0|0|1|0|旁白|旁白|char.png|0|0|1";
        // A player line takes its name and avatar from the player record, not from the
        // participant, which is also set. The input mode "character" does not raise the director
        // flag.
        QTest::newRow("player line named by the player")
            << QByteArray(R"({"id":"m4","role":"user","content":"Hello","inputMode":"character"})") << true
            << "1|1|0|0|0|Sam|Sam|me.png|1|1|1";
        // Without a player record the speaker falls back to "You", but the avatar name and picture
        // stay empty. The participant's char.png must not stand in for them.
        QTest::newRow("player line without a player")
            << QByteArray(R"({"id":"m5","role":"user","content":"Hello"})") << false << "1|1|0|0|0|You|||1|1|1";
        // The role is decided before the narrator id: a user line carrying participantId
        // "narrator" remains an ordinary player line with its edit and delete items.
        QTest::newRow("user line never narrator")
            << QByteArray(R"({"id":"m6","role":"user","content":"x","participantId":"narrator"})") << true
            << "1|1|0|0|0|Sam|Sam|me.png|1|1|1";
        // The director flag comes on top of the user flag and does not replace it, so name, avatar
        // and menu items match those of other player lines.
        QTest::newRow("director instruction")
            << QByteArray(R"({"id":"m7","role":"user","content":"Make it rain","inputMode":"director"})") << true
            << "1|1|1|0|0|Sam|Sam|me.png|1|1|1";
        // An id such as "local-1" marks a line as local. It keeps its name and avatar but loses
        // the hover bar, edit and delete, which the stored player line m4 has.
        QTest::newRow("local player line")
            << QByteArray(R"({"id":"local-1","role":"user","content":"Hi"})") << true << "1|1|0|0|1|Sam|Sam|me.png|0|0|0";
        // participantId is JSON null here, not absent. It has to read as no id, without an
        // exception and without making the line a narrator's.
        QTest::newRow("local greeting preview")
            << QByteArray(R"({"id":"local-2","role":"assistant","content":"Welcome","characterName":"Mia","participantId":null})")
            << false << "1|0|0|0|1|Mia|Mia|char.png|0|0|0";
        QTest::newRow("no id counts as stored")
            << QByteArray(R"({"role":"user","content":"Hi"})") << true << "1|1|0|0|0|Sam|Sam|me.png|1|1|1";
        QTest::newRow("empty content") << QByteArray(R"({"id":"m8","role":"assistant","content":""})") << true
                                       << "0|0|0|0|0|||char.png|0|0|1";
        // Values of the wrong JSON type read as missing: the number 5 gives no content and 7 gives
        // no name, the same result as the empty line above.
        QTest::newRow("content of another type")
            << QByteArray(R"({"id":"m9","role":"assistant","content":5,"characterName":7})") << true
            << "0|0|0|0|0|||char.png|0|0|1";
    }

    void derivesWhatTheBubbleShows()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, withPlayer);
        QFETCH(QString, expected);
        RoleplayMessageBubbleModel model;
        model.setMessageRecord(RoleplayMessage(nlohmann::json::parse(json.toStdString())));
        model.setParticipantRecord(participant(R"({"id":"p_1","name":"Mia","avatar":"char.png"})"));
        // The model starts without a player, so leaving out this call is what the withPlayer=false
        // rows test.
        if (withPlayer)
            model.setPlayerRecord(participant(R"({"id":"user","name":"Sam","avatar":"me.png","isUser":true})"));
        const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
        // The order here must match the column comment in the data function. Joining the values
        // first lets one failed comparison show the whole derived state of a row instead of
        // stopping at its first wrong field.
        const QString actual = QStringList{flag(model.hasContent()),  flag(model.isUser()),
                                           flag(model.isDirector()),  flag(model.isNarrator()),
                                           flag(model.isLocal()),     model.speakerName(),
                                           model.avatarName(),        model.avatarText(),
                                           flag(model.showsHoverBar()), flag(model.showsEditItem()),
                                           flag(model.showsDeleteItem())}
                                   .join('|');
        QCOMPARE(actual, expected);
    }

    // Text in parentheses is an action in a character's line, but a player's words stay whole. One
    // model takes both messages, so the segments must also be worked out again when the record
    // changes.
    void playerLinesAreNeverSplitCharacterLinesAre()
    {
        RoleplayMessageBubbleModel model;
        // The json delimiter is needed because the text contains a closing parenthesis followed by
        // a quote, which would end a plain raw string early.
        model.setMessageRecord(message(R"json({"role":"user","content":"Hello (smiles)"})json"));
        QCOMPARE(model.segments().size(), 1);
        model.setMessageRecord(message(R"json({"role":"assistant","content":"Hello (smiles)"})json"));
        const QVariantList segments = model.segments();
        QCOMPARE(segments.size(), 2);
        // The ASCII parentheses of the input come back as full-width ones and remain part of the
        // segment's text.
        QCOMPARE(segments[1].toMap().value("text").toString(), QString("（smiles）"));
        QVERIFY(segments[1].toMap().value("isAction").toBool());
    }

    void badgesOnlyForJsonTrueAndAffectionNeverOnPlayerLines_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("autoBadge");
        QTest::addColumn<bool>("incompleteBadge");
        QTest::addColumn<bool>("affectionBadge");
        QTest::newRow("true flags") << QByteArray(R"({"role":"assistant","content":"x","autoGenerated":true,"incomplete":true})")
                                    << true << true << true;
        // The string "true" is not the JSON value true, so neither flag badge shows. The affection
        // badge depends on neither flag and stays.
        QTest::newRow("string flags")
            << QByteArray(R"({"role":"assistant","content":"x","autoGenerated":"true","incomplete":"true"})") << false
            << false << true;
        QTest::newRow("player line") << QByteArray(R"({"role":"user","content":"x","autoGenerated":true})") << true
                                     << false << false;
    }

    // Affection is 42 in each row, so a row that expects no affection badge owes that to the
    // message's role. Setting a null QVariant afterwards must remove the badge in the rows that
    // had it.
    void badgesOnlyForJsonTrueAndAffectionNeverOnPlayerLines()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, autoBadge);
        QFETCH(bool, incompleteBadge);
        QFETCH(bool, affectionBadge);
        RoleplayMessageBubbleModel model;
        model.setMessageRecord(RoleplayMessage(nlohmann::json::parse(json.toStdString())));
        model.setAffection(42);
        QCOMPARE(model.showsAutoBadge(), autoBadge);
        QCOMPARE(model.showsIncompleteBadge(), incompleteBadge);
        QCOMPARE(model.showsAffectionBadge(), affectionBadge);
        model.setAffection(QVariant());
        QVERIFY(!model.showsAffectionBadge());
    }

    // The banner needs a known stage, a line that is not the player's, and text. The stage is set
    // once and kept while the messages change, so the first four checks differ by message alone.
    void stageBannerOnlyAboveNonPlayerLinesWithText()
    {
        RoleplayMessageBubbleModel model;
        model.setStageEvent("trusted");
        model.setMessageRecord(message(R"({"role":"assistant","content":"x","characterName":"Mia"})"));
        QVERIFY(model.showsBanner());
        QCOMPARE(model.bannerInset(), 36.0);
        model.setMessageRecord(message(R"({"role":"assistant","content":"x","participantId":"narrator"})"));
        QVERIFY(model.showsBanner());
        // A narrator line has no inset, unlike the character line before it, which starts its
        // banner 36 units in.
        QCOMPARE(model.bannerInset(), 0.0);
        model.setMessageRecord(message(R"({"role":"user","content":"x"})"));
        QVERIFY(!model.showsBanner());
        model.setMessageRecord(message(R"({"role":"assistant","content":""})"));
        QVERIFY(!model.showsBanner());
        // This line has text and is not the player's, which leaves the unknown stage name as the
        // reason for the hidden banner.
        model.setMessageRecord(message(R"({"role":"assistant","content":"x"})"));
        model.setStageEvent("not-a-stage");
        QVERIFY(!model.showsBanner());
    }

    // The text counts versions from 1, while previous and next are the zero-based indexes the
    // model should request. For "two, no index" a missing index means 0, so the text is "1 / 2",
    // nothing comes before it and next asks for 1.
    void pagerPagesWithinTheAlternatives_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("previous"); // -1: disabled
        QTest::addColumn<int>("next");
        QTest::newRow("one alternative") << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a"]})")
                                         << false << "1 / 1" << -1 << -1;
        QTest::newRow("two, no index") << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a","b"]})")
                                       << true << "1 / 2" << -1 << 1;
        // The fractional index 1.9 is cut to 1, not rounded to 2: the text reads "2 / 3" and the
        // neighbours are 0 and 2.
        QTest::newRow("middle of three")
            << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a","b","c"],"alternativeIndex":1.9})")
            << true << "2 / 3" << 0 << 2;
        // A stored index past the end reads and pages as the last version.
        QTest::newRow("index 5 of two")
            << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a","b"],"alternativeIndex":5})") << true
            << "2 / 2" << 0 << -1;
        // A negative index is raised to 0 and pages like the first version.
        QTest::newRow("negative index")
            << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a","b"],"alternativeIndex":-3})") << true
            << "1 / 2" << -1 << 1;
        // The number and the null are dropped before counting, which leaves one version and
        // therefore no pager.
        QTest::newRow("only strings count")
            << QByteArray(R"({"role":"assistant","content":"x","alternatives":["a",1,null]})") << false << "1 / 1" << -1
            << -1;
        // The text is still worked out for a narrator line, but the pager is hidden and both calls
        // must stay silent even though a second version exists.
        QTest::newRow("narrator has no pager")
            << QByteArray(R"({"role":"assistant","content":"x","participantId":"narrator","alternatives":["a","b"]})")
            << false << "1 / 2" << -1 << -1;
    }

    void pagerPagesWithinTheAlternatives()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(int, previous);
        QFETCH(int, next);
        RoleplayMessageBubbleModel model;
        model.setMessageRecord(RoleplayMessage(nlohmann::json::parse(json.toStdString())));
        QCOMPARE(model.showsPager(), shown);
        QCOMPARE(model.pagerText(), text);
        QSignalSpy asked(&model, &RoleplayMessageBubbleModel::showAlternativeRequested);
        // The calls only ask for a version and do not move the model's own index. For the middle
        // of three, the second call therefore still counts from 1 and requests 2, not 1.
        model.showPrevious();
        model.showNext();
        QList<int> requested;
        for (const auto &call : asked)
            requested << call.at(0).toInt();
        // Built in the order of the two calls. A value of -1 adds nothing, so any emission from a
        // disabled direction makes the lists differ.
        QList<int> expected;
        if (previous >= 0)
            expected << previous;
        if (next >= 0)
            expected << next;
        QCOMPARE(requested, expected);
    }

    void busyDisablesEveryStoryChangeButNotCopying()
    {
        RoleplayMessageBubbleModel model;
        // Index 1 of three has a neighbour on both sides, so the ends of the list cannot be what
        // disables paging below.
        model.setMessageRecord(message(R"({"id":"m1","role":"user","content":"Hi","alternatives":["a","b","c"],"alternativeIndex":1})"));
        model.setCanRegenerate(true);
        model.setIsBusy(true);
        QVERIFY(!model.canShowPrevious());
        QVERIFY(!model.canShowNext());
        QSignalSpy regenerate(&model, &RoleplayMessageBubbleModel::regenerateRequested);
        QSignalSpy edit(&model, &RoleplayMessageBubbleModel::editResendRequested);
        QSignalSpy remove(&model, &RoleplayMessageBubbleModel::deleteFromHereRequested);
        QSignalSpy page(&model, &RoleplayMessageBubbleModel::showAlternativeRequested);
        model.regenerate();
        model.editResend();
        model.deleteFromHere();
        model.showPrevious();
        model.showNext();
        QVERIFY(regenerate.isEmpty() && edit.isEmpty() && remove.isEmpty() && page.isEmpty());
        model.copyFromMenu();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Hi"));
        QVERIFY(!model.copied()); // the menu's copy shows no confirmation

        // The same three calls now emit once each, which shows that the busy flag had silenced
        // them and that nothing was queued up meanwhile.
        model.setIsBusy(false);
        model.regenerate();
        model.editResend();
        model.deleteFromHere();
        QCOMPARE(regenerate.size(), 1);
        QCOMPARE(edit.size(), 1);
        QCOMPARE(remove.size(), 1);
    }

    void regenerateWordingAndDirectorAvatar()
    {
        RoleplayMessageBubbleModel model;
        model.setMessageRecord(message(R"({"role":"assistant","content":"x"})"));
        // The key is empty until regenerating is allowed. The story-segment flag then changes just
        // the wording.
        QCOMPARE(model.regenerateKey(), QString());
        model.setCanRegenerate(true);
        QCOMPARE(model.regenerateKey(), QString("roleplay.chat.regenerate"));
        model.setIsStorySegment(true);
        QCOMPARE(model.regenerateKey(), QString("roleplay.chat.regenerateSegment"));

        QSignalSpy tapped(&model, &RoleplayMessageBubbleModel::avatarTapped);
        model.tapAvatar();
        // Tapping the avatar of a director line emits nothing, so the count stays at the one tap
        // made on the assistant line.
        model.setMessageRecord(message(R"({"role":"user","content":"x","inputMode":"director"})"));
        model.tapAvatar();
        QCOMPARE(tapped.size(), 1);
    }

    // The first copy at 0 ms sets the end at 1500 ms, and a second copy at 1000 ms must not move
    // it: the mark still stands at 1499 and goes at 1500.
    void copyConfirmationEndsOneAndAHalfSecondsAfterTheFirstCopy()
    {
        RoleplayMessageBubbleModel model;
        model.setMessageRecord(message(R"({"id":"m1","role":"user","content":"Line"})"));
        // Known text goes in first, so that a value left on the shared clipboard by another test
        // cannot pass for this copy.
        QGuiApplication::clipboard()->setText("before");
        model.copyWithConfirmation();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Line"));
        QVERIFY(model.copied());
        m_time.advance(std::chrono::milliseconds(1000));
        model.copyWithConfirmation();
        m_time.advance(std::chrono::milliseconds(499));
        QVERIFY(model.copied());
        m_time.advance(std::chrono::milliseconds(1));
        // QTRY_VERIFY runs the event loop while it waits, which gives a reset delivered through
        // that loop the chance to arrive after the clock has moved.
        QTRY_VERIFY(!model.copied());
        // The second copy's own reset ends quietly.
        m_time.advance(std::chrono::milliseconds(1000));
        // The clock has now moved 2500 ms since the first copy, which is 1500 ms after the second.
        QVERIFY(!model.copied());
    }

    void qmlObjectsConvertToRecords()
    {
        RoleplayMessageBubbleModel model;
        // The map's boolean must arrive as JSON true, because the auto badge checked below ignores
        // other types.
        model.setMessage(QVariantMap{{"role", "assistant"}, {"content", "Hi"}, {"characterName", "Mia"},
                                     {"autoGenerated", true}, {"createdAt", 0}});
        model.setParticipant(QVariantMap{{"avatar", "/files/a.png"}});
        QCOMPARE(model.avatarText(), QString("/files/a.png"));
        QVERIFY(model.showsAutoBadge());
        // An invalid QVariant stands for no player, so the player line set next has no avatar
        // name.
        model.setPlayer(QVariant());
        model.setMessage(QVariantMap{{"role", "user"}, {"content", "x"}});
        QCOMPARE(model.avatarName(), QString());
        // The current message has no createdAt, and the time text must still not be empty.
        QVERIFY(!model.timeText().isEmpty());
    }
};

// The .moc include must stay below the class, since this Q_OBJECT class is defined in a .cpp and
// the generated code needs its full definition.
HALVERN_TEST(RoleplayMessageBubbleModelTest)
#include "RoleplayMessageBubbleModelTest.moc"
