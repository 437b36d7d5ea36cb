/*
 * Exercises the roleplay records that wrap a JSON object: RoleCard, RoleplaySession and
 * RoleplayParticipant, with the refusal of non-objects also checked on RoleplayMessage. Records
 * keep the object they were given, accessors replace unusable values by a default or by nothing,
 * and request bodies and participants are new objects built from chosen keys. The last tests cover
 * the two kinds of avatar reference, data URLs decoded to bytes and links resolved against the
 * service's address. That address comes from an environment variable set before the first test.
 */
#include "TestRegistry.h"

#include "model/account/AccountService.h"
#include "roleplay/RoleplayMedia.h"
#include "roleplay/RoleplaySession.h"

#include <QTest>

using namespace halvern;
using json = nlohmann::json;

// Lets the type be used as a test data column. The macro has to stand outside any namespace and
// before the first use.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

// The JSON-backed records: unknown keys survive, accessors read leniently, request bodies and
// participants are built by their rules, and avatar references resolve.
class RoleplayRecordsTest : public QObject {
    Q_OBJECT

    static RoleCard card(const char *text) { return RoleCard(json::parse(text)); }

private slots:
    // The trailing slash is deliberate: mediaURLs expects "/files/..." to be joined without a
    // double slash.
    void initTestCase() { qputenv("HALVERN_SERVICE_WEB_URL", "https://service.example/"); }

    void recordsKeepTheirObjectWhole()
    {
        RoleCard role = card(R"({"id": "r1", "name": "Mira", "gender": "female", "future": {"x": [1, 2]}})");
        // The setter may touch its own key only. The unknown "future" object must come out of
        // encode() unchanged.
        role.setGender(RoleplayGender::tg);
        QCOMPARE(role.encode(), json::parse(R"({"id": "r1", "name": "Mira", "gender": "tg", "future": {"x": [1, 2]}})"));
        // Clearing writes an empty string and does not remove the key, and the accessor reads that
        // back as no gender.
        role.setGender(std::nullopt);
        QCOMPARE(role.raw["gender"], json(""));
        QCOMPARE(role.gender(), std::nullopt);
        QCOMPARE(role.raw["future"], json::parse(R"({"x": [1, 2]})"));
    }

    void decodingRefusesAnythingButAnObject()
    {
        QVERIFY(RoleCard::decode(json::object()));
        QVERIFY(!RoleCard::decode(json::array()));
        QVERIFY(!RoleplayMessage::decode(json("text")));
        QVERIFY(!RoleplaySession::decode(json()));
        // The constructor accepts what it is given, so type checks are left to the accessors: the
        // number 7 is no string and reads as an empty id.
        QCOMPARE(RoleCard(json::parse(R"({"id": 7})")).id(), QString());
        // Equality is over the object, whatever the key order.
        QVERIFY(card(R"({"a": 1, "b": 2})") == card(R"({"b": 2.0, "a": 1})"));
        // Equal records must hash alike for use in hashed containers. 2 and 2.0 compare equal but
        // serialise differently, so a hash over the dumped text would break this.
        QCOMPARE(qHash(card(R"({"a": 1, "b": 2})")), qHash(card(R"({"b": 2.0, "a": 1})")));
    }

    void requestBodyCarriesOnlyTheEditableKeys_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("body");
        // The id is sent only when it is a non-empty string, so a role without one does not carry
        // an empty or numeric id to the service.
        QTest::newRow("empty id left out") << R"({"id": "", "name": "A"})" << R"({"name": "A"})";
        QTest::newRow("id kept") << R"({"id": "r1", "name": "A"})" << R"({"id": "r1", "name": "A"})";
        QTest::newRow("numeric id left out") << R"({"id": 5, "name": "A"})" << R"({"name": "A"})";
        QTest::newRow("null avatar left out") << R"({"name": "A", "avatar": null})" << R"({"name": "A"})";
        QTest::newRow("flags and unknown keys stay out")
            << R"({"name": "A", "builtin": true, "temporary": true, "references": [], "originSessionId": "s", "x": 1})"
            << R"({"name": "A"})";
        // Nothing is checked or converted on the way out: the mixed tag list and the numeric likes
        // go back as they came.
        QTest::newRow("values copied unchanged")
            << R"({"tags": ["a", 1], "gender": "robot", "likes": 3})" << R"({"tags": ["a", 1], "gender": "robot", "likes": 3})";
    }
    void requestBodyCarriesOnlyTheEditableKeys()
    {
        QFETCH(QString, role);
        QFETCH(QString, body);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // card() parses from stays valid.
        QCOMPARE(card(role.toUtf8()).requestBody(), json::parse(body.toStdString()));
    }

    void openingMessage_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("opening");
        QTest::newRow("first message trimmed") << R"({"firstMessage": "  Hi!\n"})" << "Hi!";
        // A first message of spaces counts as missing. The search moves on to the greetings, skips
        // the number 3 and trims the first text it finds.
        QTest::newRow("blank first, padded greeting") << R"({"firstMessage": "   ", "alternateGreetings": [3, "  Hey  "]})" << "Hey";
        QTest::newRow("neither") << R"({})" << "";
    }
    void openingMessage()
    {
        QFETCH(QString, role);
        QFETCH(QString, opening);
        QCOMPARE(card(role.toUtf8()).openingMessage(), opening);
    }

    void references()
    {
        const auto refs = card(R"({"references": [{"id": "a", "createdAt": 1700000000}, {"id": 2}, "x",
                                                   {"id": "", "createdAt": "soon"}, {"createdAt": 5}]})").references();
        // Two of five entries remain. The id must be a string but may be empty, so the numeric id,
        // the bare "x" and the entry without an id are dropped.
        QCOMPARE(refs.size(), 2);
        QCOMPARE(refs[0].id, QStringLiteral("a"));
        QCOMPARE(refs[0].createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        QCOMPARE(refs[1].id, QString());
        // The text "soon" is not a time, and the epoch takes its place without dropping the entry.
        QCOMPARE(refs[1].createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        // An object where a list is expected reads as an empty list.
        QVERIFY(card(R"({"references": {}})").references().isEmpty());
    }

    void greetingsKeepOnlyStrings()
    {
        QCOMPARE(card(R"({"alternateGreetings": ["a", 1, null, "b"]})").alternateGreetings(), QStringList({"a", "b"}));
    }

    void storyConfiguration()
    {
        // One config with a flaw in most fields: a participant that is no object, an isUser given
        // as text, an unknown reply length and a fractional limit.
        const RoleplaySession story(json::parse(R"({"id": "s", "updated_at": "x", "updatedAt": 10,
            "roleplayConfig": {"participants": [{"id": "user", "isUser": true}, 3, {"id": "p_a"}, {"id": "p_b", "isUser": "true"}],
                               "replyStrategy": "round-robin", "replyLength": "epic", "storyAutoReplyLimit": 2.9}})"));
        const json config = story.roleplayConfig();
        QCOMPARE(RoleplaySession::participants(config).size(), 3);
        QCOMPARE(RoleplaySession::userParticipant(config)->id(), QStringLiteral("user"));
        // "p_b" has the text "true" for isUser, not a boolean, so it counts as a character
        // alongside "p_a".
        QCOMPARE(RoleplaySession::characterParticipants(config).size(), 2);
        QCOMPARE(RoleplaySession::replyStrategy(config), RoleplayReplyStrategy::roundRobin);
        QCOMPARE(RoleplaySession::replyLength(config), RoleplayReplyLength::normal);
        // 2.9 is cut to 2, which is still within the range of 2 to 20.
        QCOMPARE(RoleplaySession::storyAutoReplyLimit(config), 2);
        // updated_at holds the text "x", so the accessor goes on to updatedAt and reads 10
        // seconds.
        QCOMPARE(story.updatedAt(), QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
        // A config that is not an object becomes an empty one, so callers can look up keys without
        // checking the type first.
        QCOMPARE(RoleplaySession(json::parse(R"({"roleplayConfig": []})")).roleplayConfig(), json::object());
        QCOMPARE(RoleplaySession(json::object()).updatedAt(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    }

    void autoReplyLimit_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("limit");
        QTest::newRow("absent") << "{}" << 20;
        // Text is not converted, so "5" gives the default of 20. Only real numbers are brought
        // into range, as 1 to 2 and 25 to 20.
        QTest::newRow("text") << R"({"storyAutoReplyLimit": "5"})" << 20;
        QTest::newRow("three") << R"({"storyAutoReplyLimit": 3})" << 3;
        QTest::newRow("one") << R"({"storyAutoReplyLimit": 1})" << 2;
        QTest::newRow("twenty five") << R"({"storyAutoReplyLimit": 25})" << 20;
    }
    void autoReplyLimit()
    {
        QFETCH(QString, config);
        QFETCH(int, limit);
        QCOMPARE(RoleplaySession::storyAutoReplyLimit(json::parse(config.toStdString())), limit);
    }

    void participantsFromCharacters()
    {
        // Several keys here must not reach the participant: the gender "robot", the empty avatar
        // and likes, a greeting list without any text, and the builtin flag.
        const RoleCard role = card(R"({"id": "r1", "name": "Mira", "prompt": "P", "gender": "robot", "avatar": "",
            "appearance": "tall", "firstMessage": "Hi", "likes": "", "alternateGreetings": [1], "builtin": true})");
        // The id is "p_" plus the role's id, which is also kept as sourceCharacterId. modelId is
        // written as an explicit null.
        QCOMPARE(RoleplayParticipant::fromRole(role).raw, json::parse(R"({"id": "p_r1", "sourceCharacterId": "r1",
            "name": "Mira", "prompt": "P", "modelId": null, "appearance": "tall", "firstMessage": "Hi"})"));
        // One text in the greeting list is enough for the list to be copied whole, the number 2
        // included. The required keys appear even for a role that has none of them.
        QCOMPARE(RoleplayParticipant::fromRole(card(R"({"alternateGreetings": ["a", 2]})")).raw,
                 json::parse(R"({"id": "p_", "sourceCharacterId": "", "name": "", "prompt": "", "modelId": null,
                                 "alternateGreetings": ["a", 2]})"));
        // The user's participant always has the id "user", whatever the role, and leaves out the
        // first message. The given name "You" is used only when there is no role, as in the next
        // check.
        QCOMPARE(RoleplayParticipant::fromUserRole(role, QStringLiteral("You")).raw,
                 json::parse(R"({"id": "user", "sourceCharacterId": "r1", "name": "Mira", "prompt": "P",
                                 "isUser": true, "modelId": null, "appearance": "tall"})"));
        QCOMPARE(RoleplayParticipant::fromUserRole(std::nullopt, QStringLiteral("You")).raw,
                 json::parse(R"({"id": "user", "sourceCharacterId": null, "name": "You", "prompt": "",
                                 "isUser": true, "modelId": null})"));
    }

    void dataURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        // The escapes decode to bytes, so %C3%A9 becomes the two UTF-8 bytes of "é".
        QTest::newRow("percent-encoded text") << "data:text/plain,caf%C3%A9%20ok" << std::optional(QByteArray("café ok"));
        // The line break inside the base64 text is skipped and does not make the decoding fail.
        QTest::newRow("base64 with junk") << "data:image/png;base64,aGV\nsbG8=" << std::optional(QByteArray("hello"));
        QTest::newRow("no comma") << "data:text/plain;base64" << std::optional<QByteArray>();
        QTest::newRow("not data") << "https://x/y" << std::optional<QByteArray>();
        // "G" is not a hex digit, and one bad escape refuses the whole URL instead of returning
        // part of it.
        QTest::newRow("broken escape") << "data:,%G1" << std::optional<QByteArray>();
    }
    void dataURLs()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<QByteArray>, bytes);
        QCOMPARE(dataFromDataURL(url), bytes);
    }

    void mediaURLs_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("url");
        // The reference is trimmed, then a leading slash marks it as a path on the service, and
        // the space is encoded.
        QTest::newRow("service path padded") << "  /files/a b.png \n" << "https://service.example/files/a%20b.png";
        QTest::newRow("absolute https") << "https://cdn.example/x.png" << "https://cdn.example/x.png";
        QTest::newRow("http") << "http://cdn.example/x.png" << "http://cdn.example/x.png";
        QTest::newRow("ftp") << "ftp://cdn.example/x.png" << "";
        // Only http and https links resolve here. A data URL has no address to fetch and goes
        // through dataFromDataURL instead.
        QTest::newRow("data url") << "data:image/png;base64,AAAA" << "";
        // Without the leading slash the text is not taken as a service path.
        QTest::newRow("relative") << "files/x.png" << "";
    }
    void mediaURLs()
    {
        QFETCH(QString, reference);
        QFETCH(QString, url);
        const auto resolved = RoleplayAPI::mediaURL(reference);
        // A refused reference is compared as an empty string. FullyEncoded keeps "%20" in the
        // output, where the default form would show a space.
        QCOMPARE(resolved ? resolved->toString(QUrl::FullyEncoded) : QString(), url);
    }
};

HALVERN_TEST(RoleplayRecordsTest)
#include "RoleplayRecordsTest.moc"
