/*
 * Checks RoleplayStreamEvent::parse, which turns one line of stream text into at most one typed
 * event. Each table row pairs a raw line with the event it must give, or with none when the line
 * is to be ignored. Bad input never shows up as an error here: a line that cannot be used gives an
 * empty optional, and unusable optional fields fall back to defaults. A second test pins event
 * equality, which the table comparisons depend on.
 */
#include "DeepJson.h"
#include "TestRegistry.h"

#include "roleplay/RoleplayStreamEvent.h"

#include <QTest>

using namespace halvern;
namespace E = RoleplayStreamEvents;
using Event = std::optional<RoleplayStreamEvent>;

// Qt's test tables store values by meta type, so the optional event has to be declared before it
// can be a column or be fetched.
Q_DECLARE_METATYPE(Event)

// One stream line to one event: the line table and the value rules of every event type.
class RoleplayStreamEventTest : public QObject {
    Q_OBJECT

    static Event ev(RoleplayStreamEvent::Payload payload) { return RoleplayStreamEvent{std::move(payload)}; }

private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Event>("event");
        const Event none;
        // Spaces and tabs are dropped around the line and between the prefix and the JSON.
        QTest::newRow("spaces and tabs around") << " \t data:\t{\"type\":\"aborted\"} \t" << ev(E::Aborted{});
        // The prefix is matched by case, and so are type names: "Delta" further down is unknown
        // although "delta" is an event.
        QTest::newRow("upper-case prefix") << "Data: {\"type\":\"aborted\"}" << none;
        QTest::newRow("other field") << "event: {\"type\":\"aborted\"}" << none;
        QTest::newRow("comment") << ": keep-alive" << none;
        QTest::newRow("blank") << "" << none;
        // The marker is not valid JSON. The next row is valid JSON but an array, and only an
        // object can be an event.
        QTest::newRow("end marker") << "data: [DONE]" << none;
        QTest::newRow("array") << "data: [{\"type\":\"aborted\"}]" << none;
        QTest::newRow("invalid json") << "data: {\"type\":" << none;
        QTest::newRow("no type") << "data: {}" << none;
        QTest::newRow("numeric type") << "data: {\"type\": 3}" << none;
        QTest::newRow("unknown type") << "data: {\"type\":\"Delta\"}" << none;

        // Only objects with a text participantId count. "b" is a bare string, {} has no id and 2
        // is a number, so just a and c remain, in their order.
        QTest::newRow("meta") << R"(data: {"type":"meta","queue":[{"participantId":"a"},"b",{},{"participantId":2},{"participantId":"c"}]})"
                              << ev(E::Queue{{"a", "c"}});
        // An empty queue is still an event, whereas a meta line with no queue at all gives none.
        QTest::newRow("meta empty") << R"(data: {"type":"meta","queue":[]})" << ev(E::Queue{});
        QTest::newRow("meta without queue") << R"(data: {"type":"meta"})" << none;
        QTest::newRow("participant-start") << R"(data: {"type":"participant-start","participantId":"p","name":"Mira"})"
                                           << ev(E::ParticipantStart{"p", "Mira"});
        // A missing participant and an empty one stay distinct. A story gives a delta without a
        // participant to its newest speaker, so the two cannot be merged here.
        QTest::newRow("delta without participant") << R"(data: {"type":"delta","content":"hi"})"
                                                   << ev(E::Delta{std::nullopt, "hi"});
        QTest::newRow("delta with empty participant") << R"(data: {"type":"delta","participantId":"","content":"hi"})"
                                                      << ev(E::Delta{QString(""), "hi"});
        QTest::newRow("participant-done") << R"(data: {"type":"participant-done","participantId":"p","messageId":"m","incomplete":true})"
                                          << ev(E::ParticipantDone{"p", "m", true});
        // The text is passed on untouched; the busy hint for 429 is added when the event is
        // applied to a story.
        QTest::newRow("participant-error") << R"(data: {"type":"participant-error","participantId":"p","message":"429 busy"})"
                                           << ev(E::ParticipantError{"p", "429 busy"});
        QTest::newRow("story merge") << R"(data: {"type":"story-event","action":"merge","messageId":"m","content":"c"})"
                                     << ev(E::StoryMerge{"m", "c"});
        // Append is the fallback: it is used when action is missing and also for an action such as
        // "insert". Only "merge" gives a merge.
        QTest::newRow("story append by default") << R"(data: {"type":"story-event","messageId":"m","characterName":"N","participantId":"narrator","content":"c"})"
                                                 << ev(E::StoryAppend{"m", "N", "narrator", "c"});
        QTest::newRow("story other action") << R"(data: {"type":"story-event","action":"insert","messageId":"m"})"
                                            << ev(E::StoryAppend{"m", "", "", ""});
        QTest::newRow("summary") << R"(data: {"type":"summary-updated","summary":""})" << ev(E::SummaryUpdated{""});
        // Fractions are cut toward zero, so 2.7 becomes 2 and -2.7 becomes -2, where rounding down
        // would give -3.
        QTest::newRow("affection truncates") << R"(data: {"type":"affection","participantId":"p","name":"M","messageId":"m","delta":2.7,"value":-2.7,"stage":"close","previousStage":"trusted"})"
                                             << ev(E::Affection{"p", "M", "m", 2, -2, "close", "trusted"});
        // The text "3" is not converted to a number. It reads as 0, like the missing value, and
        // the missing texts read as empty.
        QTest::newRow("affection text number") << R"(data: {"type":"affection","delta":"3"})"
                                               << ev(E::Affection{"", "", "", 0, 0, "", ""});
        QTest::newRow("character-created") << R"(data: {"type":"character-created","roleId":"r","participantId":"p","name":"N"})"
                                           << ev(E::CharacterCreated{"r", "p", "N"});
        QTest::newRow("presence leave") << R"(data: {"type":"presence","participantId":"p","name":"N","action":"leave","reason":"tired","messageId":"m"})"
                                        << ev(E::Presence{"p", "N", true, "tired", "m"});
        QTest::newRow("presence return") << R"(data: {"type":"presence","action":"return"})"
                                         << ev(E::Presence{"", "", false, "", ""});
        // A null nickname counts as absent, the same as the messageId that is left out here. The
        // next row shows that an empty nickname is kept as a value.
        QTest::newRow("stage-event null nickname") << R"(data: {"type":"stage-event","participantId":"p","name":"N","stage":"close","nickname":null})"
                                                   << ev(E::StageEvent{"p", "N", "close", std::nullopt, std::nullopt});
        QTest::newRow("stage-event empty nickname") << R"(data: {"type":"stage-event","stage":"close","messageId":"m","nickname":""})"
                                                    << ev(E::StageEvent{"", "", "close", QString("m"), QString("")});
        // The text "true" is not the boolean true, so incomplete stays false while the real
        // boolean for reachedLimit is taken.
        QTest::newRow("done flags") << R"(data: {"type":"done","incomplete":"true","reachedLimit":true})"
                                    << ev(E::Done{false, true});
        QTest::newRow("done bare") << R"(data: {"type":"done"})" << ev(E::Done{false, false});
        QTest::newRow("error") << R"(data: {"type":"error","message":"oops"})" << ev(E::Error{"oops"});
        // A message needs a role: the entry with only content is dropped, and so is the bare 3. A
        // role without content is kept with empty text, which leaves two of the four entries.
        QTest::newRow("model-request")
            << R"(data: {"type":"model-request","id":"R","model":"app:X/m","messages":[{"role":"system","content":"s"},{"content":"x"},{"role":"user"},3]})"
            << ev(E::ModelRequest{{"R", "app:X/m", {{"system", "s"}, {"user", ""}}}});
        // An object where the list should be gives an empty list, not a refusal. The id is what
        // decides: the next two rows have an empty or missing id and give no event.
        QTest::newRow("model-request without messages") << R"(data: {"type":"model-request","id":"R","messages":{}})"
                                                        << ev(E::ModelRequest{{"R", "", {}}});
        QTest::newRow("model-request empty id") << R"(data: {"type":"model-request","id":""})" << none;
        QTest::newRow("model-request no id") << R"(data: {"type":"model-request"})" << none;
        // Nesting past the JSON depth limit reads like a line that is not JSON.
        QTest::newRow("a key nesting 255 levels")
            << QString::fromStdString(R"(data: {"type":"delta","content":"hi","x":)" + test::nestedArrays(255) + "}")
            << ev(E::Delta{std::nullopt, "hi"});
        // The outer object adds one level, so 255 nested arrays make 256 levels and pass, while
        // 256 make 257 and are refused. The unused key "x" is enough to sink an otherwise good
        // delta.
        QTest::newRow("a key nesting 256 levels")
            << QString::fromStdString(R"(data: {"type":"delta","content":"hi","x":)" + test::nestedArrays(256) + "}") << none;
        // Nesting far beyond the limit must end in the same plain refusal, without exhausting the
        // stack.
        QTest::newRow("a key nesting 15000 levels")
            << QString::fromStdString(R"(data: {"type":"delta","content":"hi","x":)" + test::nestedArrays(15000) + "}") << none;
        QTest::newRow("non-ascii") << "data: {\"type\":\"delta\",\"content\":\"旁白 é\"}" << ev(E::Delta{std::nullopt, "旁白 é"});
    }
    void lines()
    {
        QFETCH(QString, line);
        QFETCH(Event, event);
        // Compares whole optionals, so an ignored line matches only an empty expected value and
        // never an event with default fields.
        QCOMPARE(RoleplayStreamEvent::parse(line), event);
    }

    void equalityComparesCaseAndFields()
    {
        // If these two compared equal, the table rows for a missing and an empty participant could
        // not tell one result from the other.
        QVERIFY(ev(E::Delta{std::nullopt, "a"}) != ev(E::Delta{QString(""), "a"}));
        // Both carry the text "a" but are different kinds of event, so equality has to look at the
        // kind as well as the fields.
        QVERIFY(ev(E::Error{"a"}) != ev(E::ParticipantError{"", "a"}));
    }
};

HALVERN_TEST(RoleplayStreamEventTest)
#include "RoleplayStreamEventTest.moc"
