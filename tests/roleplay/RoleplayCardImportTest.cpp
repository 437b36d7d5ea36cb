/*
 * Drives the card importer through its public calls and compares names, formats, warnings and raw
 * fields with literal expectations. Input enters at several levels: candidatesFromFile takes PNG
 * or JSON bytes, candidatesFromText pasted text, candidatesFromJSON a JSON text, and candidate one
 * parsed object. PNG inputs are put together chunk by chunk, so a row shows the chunk order it
 * tests. Refusals arrive as ImportError, which a helper turns into a string so that success and
 * failure fit one comparison. A function ending in _data fills the table for the slot of the same
 * name, and the slots share no changing state.
 */
#include "CardFixtures.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/cards/RoleplayCardImport.h"

#include <QTest>

using namespace halvern;
using namespace halvern::RoleplayCardImport;
using namespace halvern::test;
using json = nlohmann::json;

namespace {

// Replaces the user macros, which is why expanded texts below read "guards You." or "Hello You!".
const QString you = QStringLiteral("You");

// Compact UTF-8 without indentation. The object keeps its keys sorted, so the bytes do not depend
// on the order written in a test.
QByteArray cardJSON(const json &card)
{
    return QByteArray::fromStdString(card.dump());
}

// The localised message of the import's failure; empty when it succeeded.
QString importFailure(const std::function<void()> &run)
{
    // Catches ImportError alone. Any other exception leaves the helper, so it cannot be mistaken
    // for an orderly refusal.
    try {
        run();
    } catch (const ImportError &error) {
        return error.message;
    }
    return QString();
}

// Looks the message up by key, so the expectations follow the active language instead of a fixed
// wording.
QString text(const char *key)
{
    return localized(QString::fromLatin1(key));
}

// Keeps the import order, so comparing the result checks order and count along with the names.
QStringList names(const QList<Candidate> &candidates)
{
    QStringList result;
    for (const Candidate &candidate : candidates)
        result << candidate.card.name();
    return result;
}

} // namespace

// Character cards from PNG files, JSON and pasted text in the SillyTavern and own layouts.
class RoleplayCardImportTest : public QObject {
    Q_OBJECT

private slots:
    void pngCardChunksAreChosenByKeywordAndOrder_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("name");
        // The two cards differ only in their name, so the name read back tells which chunk won.
        const QByteArray ann = cardJSON({{"name", "Ann"}, {"prompt", "p"}});
        const QByteArray bo = cardJSON({{"name", "Bo"}, {"prompt", "p"}});
        // This row and the next swap the order: ccv3 wins over chara wherever it stands. Order
        // decides only between chunks of equal keyword, where the later one wins.
        QTest::newRow("ccv3 over an earlier chara") << pngFile({ cardChunk("chara", ann), cardChunk("ccv3", bo), pngEnd() }) << "Bo";
        QTest::newRow("ccv3 over a later chara") << pngFile({ cardChunk("ccv3", bo), cardChunk("chara", ann), pngEnd() }) << "Bo";
        QTest::newRow("the later of two chara") << pngFile({ cardChunk("chara", ann), cardChunk("chara", bo), pngEnd() }) << "Bo";
        // The ignored chunk holds a complete card, so only its keyword can rule it out.
        QTest::newRow("other keywords are ignored") << pngFile({ cardChunk("Comment", bo), cardChunk("chara", ann), pngEnd() }) << "Ann";
        QTest::newRow("uncompressed iTXt with empty tags")
            << pngFile({ internationalChunk("chara", ann.toBase64()), pngEnd() }) << "Ann";
        QTest::newRow("iTXt with a language tag and translated keyword")
            << pngFile({ internationalChunk("chara", ann.toBase64(), false, "en", "Figur"), pngEnd() }) << "Ann";
        // The chunk marked as compressed carries ccv3, the keyword that would otherwise win.
        // Reading Ann shows that it was passed over without spoiling the earlier card.
        QTest::newRow("compressed iTXt is ignored")
            << pngFile({ cardChunk("chara", ann), internationalChunk("ccv3", bo.toBase64(), true), pngEnd() }) << "Ann";
        // The IDAT chunk takes 4 + 4 + 100 + 4 = 112 bytes. Chopping 50 leaves 62 of them, so the
        // file ends inside its data while the card before it is whole.
        QTest::newRow("truncated inside a later chunk")
            << pngFile({ cardChunk("chara", ann), pngChunk("IDAT", QByteArray(100, 'x')) }).chopped(50) << "Ann";
        QTest::newRow("chunks after IEND are not read")
            << pngFile({ cardChunk("chara", ann), pngEnd(), cardChunk("ccv3", bo) }) << "Ann";
        // Whitespace is accepted around the base64 text only; a space inside it makes the card
        // unusable, as a row of the failure table shows.
        QTest::newRow("spaces around the base64 text")
            << pngFile({ textChunk("chara", " \n" + ann.toBase64() + "\r\n "), pngEnd() }) << "Ann";
    }
    void pngCardChunksAreChosenByKeywordAndOrder()
    {
        QFETCH(QByteArray, png);
        QFETCH(QString, name);
        const QList<Candidate> candidates = candidatesFromFile(png, you);
        QCOMPARE(names(candidates), QStringList{ name });
        // The format names the container, not the card's layout, and the image is the complete
        // input, even for the truncated row.
        QCOMPARE(candidates.first().format, Format::png);
        QCOMPARE(candidates.first().imageData, std::optional<QByteArray>(png));
    }

    // Each row has the PNG signature but yields no card text, either because no chunk qualifies or
    // because the chosen one cannot be decoded.
    void pngsWithoutAUsableCardFail_data()
    {
        QTest::addColumn<QByteArray>("png");
        const QByteArray ann = cardJSON({{"name", "Ann"}, {"prompt", "p"}});
        QTest::newRow("no card chunk") << pngFile({ pngChunk("IDAT", "xx"), pngEnd() });
        // The keyword is chosen before the text is decoded: an undecodable ccv3 does not fall back
        // to the good chara beside it.
        QTest::newRow("bad ccv3 beside a good chara")
            << pngFile({ cardChunk("chara", ann), textChunk("ccv3", "not*base64"), pngEnd() });
        QTest::newRow("base64 with a space inside") << pngFile({ textChunk("chara", ann.toBase64().insert(8, ' ')), pngEnd() });
        // The signature and the 76-byte IDAT chunk need at least 84 bytes, so a file cut to 60
        // ends before the card begins.
        QTest::newRow("truncated before the card chunk")
            << pngFile({ pngChunk("IDAT", QByteArray(64, 'x')), cardChunk("chara", ann) }).left(60);
        // The length reads as 4294967280, far more than the file holds. The next position, 8 + 12
        // + 4294967280, would wrap round to 4 in 32 bits, so the sum has to be checked in a wider
        // type or against the bytes left.
        QTest::newRow("huge chunk length")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray::fromHex("FFFFFFF0") + "tEXt" + "chara" + '\0' + ann.toBase64();
        // Offset 33 is 8 signature bytes plus the 25 of an IHDR chunk (4 + 4 + 13 + 4), where the
        // IDAT length stands. The card appended behind is intact, but reading must stop at the
        // impossible length instead of searching on.
        QTest::newRow("card past a huge length") << pngFile({ pngChunk("IDAT", "x") }).replace(33, 4, QByteArray::fromHex("FFFFFFF0"))
                                                         + cardChunk("chara", ann);
        // A zero byte must end the keyword. Without it the keyword and the base64 text run
        // together.
        QTest::newRow("keyword without terminator") << pngFile({ pngChunk("tEXt", "chara" + ann.toBase64()), pngEnd() });
        // After the keyword's zero byte an iTXt chunk needs two more bytes, the compression flag
        // and method. These 6 bytes end right before them.
        QTest::newRow("iTXt too short for its flags") << pngFile({ pngChunk("iTXt", QByteArray("chara\0", 6)), pngEnd() });
        // The later chara chunk replaces the earlier one even though its text is unusable, so
        // nothing is left to import.
        QTest::newRow("iTXt text that is no UTF-8 removes the earlier card")
            << pngFile({ internationalChunk("chara", ann.toBase64()), internationalChunk("chara", "\xff\xfe"), pngEnd() });
        // The explicit size of 12 keeps the four zero bytes, which a plain C string conversion
        // would drop.
        QTest::newRow("shorter than 16 bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12);
    }
    void pngsWithoutAUsableCardFail()
    {
        QFETCH(QByteArray, png);
        // Input with a PNG signature is not tried as JSON afterwards; otherwise the message would
        // be the one for broken JSON.
        QCOMPARE(importFailure([&] { candidatesFromFile(png, you); }), text("roleplay.import.error.pngNoCard"));
    }

    void aPngCardThatIsNotJSONSaysSo()
    {
        // The chunk is found and its base64 decodes, so the failure belongs to the parsing step
        // and gets that step's message.
        const QByteArray png = pngFile({ cardChunk("chara", "{not json"), pngEnd() });
        QCOMPARE(importFailure([&] { candidatesFromFile(png, you); }), text("roleplay.import.error.notJSON"));
    }

    // An empty failure means that the import succeeds. Text that does not parse gives notJSON,
    // while valid JSON without a usable card gives noCharacters.
    void jsonTopLevelsAreReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("names");
        const QString notJSON = text("roleplay.import.error.notJSON");
        const QString none = text("roleplay.import.error.noCharacters");
        QTest::newRow("lone string") << QByteArray("\"Ann\"") << none << QStringList();
        QTest::newRow("number") << QByteArray("42") << none << QStringList();
        QTest::newRow("boolean") << QByteArray("true") << none << QStringList();
        QTest::newRow("null") << QByteArray("null") << none << QStringList();
        QTest::newRow("empty list") << QByteArray("[]") << none << QStringList();
        // A single entry that is no object refuses the whole list, although Ann alone would be
        // readable. An object without a name is merely skipped, as the row with Ann and Bo shows.
        QTest::newRow("object and number") << QByteArray(R"([{"name":"Ann"},3])") << none << QStringList();
        QTest::newRow("no names") << QByteArray(R"([{"name":"  "},{"prompt":"x"}])") << none << QStringList();
        QTest::newRow("broken") << QByteArray("{\"name\":") << notJSON << QStringList();
        QTest::newRow("empty") << QByteArray() << notJSON << QStringList();
        // The nesting limit is 256. At 257 levels the input counts as no JSON; at 256 it parses,
        // but the outer list holds a list instead of a card object, hence the other message.
        QTest::newRow("nested 257 deep") << QByteArray(257, '[') + QByteArray(257, ']') << notJSON << QStringList();
        QTest::newRow("nested 256 deep is JSON") << QByteArray(256, '[') + QByteArray(256, ']') << none << QStringList();
        // The prompt holds 300 opening brackets and then an escaped quote, so counting the depth
        // must leave out strings and follow escapes to find where a string ends.
        QTest::newRow("brackets inside strings do not nest")
            << QByteArray(R"({"name":"Ann","prompt":")") + QByteArray(300, '[') + "\\\"" + "\"}" << QString() << QStringList{ "Ann" };
        QTest::newRow("list skipping nameless") << QByteArray(R"([{"name":"Ann"},{"x":1},{"name":"Bo"}])") << QString()
                                                << QStringList{ "Ann", "Bo" };
        QTest::newRow("roles list") << QByteArray(R"({"format":"x","roles":[{"name":"Ann"}]})") << QString() << QStringList{ "Ann" };
        QTest::newRow("characters list") << QByteArray(R"({"characters":[{"name":"Bo"}]})") << QString() << QStringList{ "Bo" };
        // The presence of "roles" settles the choice. As it is no list here, "characters" is not
        // consulted and the outer object itself is read as one card.
        QTest::newRow("roles string does not lead to characters")
            << QByteArray(R"({"name":"Outer","roles":"x","characters":[{"name":"Bo"}]})") << QString() << QStringList{ "Outer" };
        QTest::newRow("one card") << QByteArray(R"({"name":"Ann"})") << QString() << QStringList{ "Ann" };
    }
    void jsonTopLevelsAreReadOrRefused()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, failure);
        QFETCH(QStringList, names);
        // Stays empty when the import throws, so the name comparison also holds for the refused
        // rows and the loop has nothing to visit.
        QList<Candidate> read;
        QCOMPARE(importFailure([&] { read = candidatesFromFile(input, you); }), failure);
        // The fetched variable hides the helper of the same name, so the helper needs the leading
        // scope operator.
        QCOMPARE(::names(read), names);
        for (const Candidate &candidate : read) {
            QVERIFY(!candidate.imageData);
            QVERIFY(!candidate.card.raw.contains("id"));
        }
    }

    // Equal names are both kept. Each candidate gets a fresh id, and an id given in the input is
    // dropped from the raw card.
    void candidatesGetTheirOwnIDs()
    {
        const QList<Candidate> read = candidatesFromJSON(R"([{"name":"Ann"},{"name":"Ann","id":"r1"}])", you);
        QCOMPARE(read.size(), 2);
        QVERIFY(read[0].id != read[1].id && !read[0].id.isNull());
        QVERIFY(!read[1].card.raw.contains("id"));
    }

    void sillyTavernVersion1ExpandsMacrosWithTheTrimmedName()
    {
        // The fields cover both macro styles in mixed case and with inner spaces, an empty
        // scenario, a blank greeting, eleven tags and an avatar.
        const json card = {{"name", "  Mira Longname-That-Goes-Beyond-Thirty  "},
                           {"description", "{{ CHAR }} guards {{user}}."},
                           {"personality", "<bot> is calm; <User> is not."},
                           {"scenario", ""},
                           {"first_mes", "Hello {{User}}!"},
                           {"mes_example", "<START>\n{{char}}: hi\n<START>"},
                           {"creator_notes", "\n\nFirst {{char}} line\nsecond"},
                           {"alternate_greetings", {"Hi {{user}}", "  ", "<BOT>!"}},
                           {"tags", {"a", " b ", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
                           {"avatar", "data:image/png;base64,AAAA"}};
        const std::optional<Candidate> read = candidate(card, you);
        QVERIFY(read);
        QCOMPARE(read->format, Format::sillyTavernV1);
        const QString full = QStringLiteral("Mira Longname-That-Goes-Beyond-Thirty");
        const RoleCard &role = read->card;
        // The trimmed name has 37 characters and is stored cut to 30, as "Mira
        // Longname-That-Goes-Beyond". The macros still insert all 37, so they must be expanded
        // with the name before the cut.
        QCOMPARE(role.name(), full.left(30));
        // Description and personality are joined by a blank line. The empty scenario adds neither
        // text nor separator.
        QCOMPARE(role.prompt(), full + " guards You.\n\n" + full + " is calm; You is not.");
        // The description is the first line of creator_notes that is not blank: the two leading
        // line breaks are passed over and "second" is left out.
        QCOMPARE(role.description(), "First " + full + " line");
        QCOMPARE(role.firstMessage(), QStringLiteral("Hello You!"));
        QCOMPARE(role.exampleDialogue(), full + ": hi");
        // The greeting of two spaces is dropped, so three entries give two.
        QCOMPARE(role.alternateGreetings(), (QStringList{ "Hi You", full + "!" }));
        // Only the first ten of the eleven tags stay, and " b " keeps its spaces.
        QCOMPARE(role.tags(), (QStringList{ "a", " b ", "c", "d", "e", "f", "g", "h", "i", "j" }));
        // This layout takes no avatar, and an absent gender leaves no key instead of an empty one.
        QVERIFY(!role.raw.contains("avatar") && !role.raw.contains("gender"));
        QVERIFY(read->warnings.isEmpty());
    }

    void sillyTavernVersion2ReadsItsData()
    {
        // The name differs between the outer object and "data", so the result shows which level is
        // read.
        const json card = {{"spec", "chara_card_v2"},
                           {"name", "Outer"},
                           {"data", {{"name", "Inner"}, {"description", "Line one\r\nLine two"}, {"tags", json::array()}}}};
        const std::optional<Candidate> read = candidate(card, you);
        QVERIFY(read);
        QCOMPARE(read->format, Format::sillyTavernV2);
        QCOMPARE(read->card.name(), QStringLiteral("Inner"));
        // Without creator_notes the description comes from the first line of the card's own
        // description. The carriage return goes with the line break, while the prompt keeps both.
        QCOMPARE(read->card.description(), QStringLiteral("Line one"));
        QCOMPARE(read->card.prompt(), QStringLiteral("Line one\r\nLine two"));
        // An empty tag list leaves no key here, whereas the own layout keeps the empty list.
        QVERIFY(!read->card.raw.contains("tags"));
        // A "spec" without an object "data" falls through to the other layouts.
        QCOMPARE(candidate({{"spec", "chara_card_v3"}, {"data", "x"}, {"name", "Own"}}, you)->format, Format::corvina);
        // The key "scenario" marks version 1 by its presence; even a null value is enough.
        QCOMPARE(candidate({{"scenario", nullptr}, {"name", "V1"}}, you)->format, Format::sillyTavernV1);
    }

    // When description and personality are blank, the expanded first message serves as the prompt
    // and a warning tells the user so.
    void sillyTavernWithoutPromptTakesTheFirstMessage()
    {
        const std::optional<Candidate> read =
            candidate({{"name", "Ann"}, {"description", " "}, {"personality", ""}, {"first_mes", "Hi {{user}}"}}, you);
        QVERIFY(read);
        QCOMPARE(read->card.prompt(), QStringLiteral("Hi You"));
        QCOMPARE(read->warnings, QStringList{ text("roleplay.import.warning.noPrompt") });
        QCOMPARE(read->card.exampleDialogue(), QString());
        // The missing example is stored as an empty string, so the key exists although the text is
        // empty.
        QVERIFY(read->card.raw.contains("exampleDialogue"));
    }

    // These names look like group references or escapes of a pattern replacement. They must arrive
    // unchanged, so they cannot be passed on as a replacement pattern.
    void macroNamesAreInsertedAsTyped_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("user");
        QTest::newRow("dollar references") << "$1 & $0" << "\\1\\0";
        QTest::newRow("named references") << "${name}" << "$$";
        QTest::newRow("backslashes") << "a\\b" << "\\";
    }
    void macroNamesAreInsertedAsTyped()
    {
        QFETCH(QString, character);
        QFETCH(QString, user);
        QCOMPARE(expandMacros("{{char}} meets {{ user }} and <bot> and <USER>", character, user),
                 character + " meets " + user + " and " + character + " and " + user);
        // A longer word and an unclosed macro are not macros, and the leading spaces show that
        // expansion does not trim.
        QCOMPARE(expandMacros("  {{chars}} {{user", character, user), QStringLiteral("{{chars}} {{user"));
    }

    // A name that holds a macro is inserted once: the text is expanded in one pass.
    void macrosInsideNamesStayAsTyped_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("user macro in the name") << "{{user}}" << "Me" << "I am {{char}}" << "I am {{user}}";
        QTest::newRow("user tag in the name") << "<USER>" << "Me" << "I am <bot>" << "I am <USER>";
        // The opposite order would fail here: the inserted "{{ char }}" would be replaced as well,
        // giving "Ann meets Ann". With both rows, neither order of two passes can succeed.
        QTest::newRow("character macro in the user") << "Ann" << "{{ char }}" << "{{user}} meets {{char}}"
                                                     << "{{ char }} meets Ann";
        QTest::newRow("bot tag in the user") << "Ann" << "<BOT>" << "<user>, {{char}}" << "<BOT>, Ann";
    }
    void macrosInsideNamesStayAsTyped()
    {
        QFETCH(QString, character);
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        QCOMPARE(expandMacros(text, character, user), expanded);
        // Repeats the check through a whole import, so the single pass must also hold where the
        // name comes from the card itself.
        const std::optional<Candidate> read =
            candidate({{"name", character.toStdString()}, {"first_mes", text.toStdString()}}, user);
        QVERIFY(read);
        QCOMPARE(read->card.firstMessage(), expanded);
    }

    void ownLayoutReadsAliases()
    {
        // Alternative keys feed the standard fields: "bio" the description, "setting" the prompt,
        // "greeting" the first message. "setting" comes before "persona", which therefore has no
        // effect.
        const std::optional<Candidate> read = candidate({{"name", " Ann "},
                                                         {"bio", "  From the hills  "},
                                                         {"setting", "Be kind"},
                                                         {"persona", "unused"},
                                                         {"greeting", "Hello"},
                                                         {"example_dialogue", "A: b"},
                                                         {"gender", "Female"},
                                                         {"alternate_greetings", {"one", "two"}},
                                                         {"tags", json::array()},
                                                         {"avatar", "https://example.com/a.png"}},
                                                        you);
        QVERIFY(read);
        QCOMPARE(read->format, Format::corvina);
        const JSONObject &raw = read->card.raw;
        // Compares the complete object, so an extra key would fail too. Absent text fields are
        // written as empty strings, gender is lowercased, and the avatar given as a web address is
        // left out without a warning.
        QCOMPARE(raw, (json{{"name", "Ann"}, {"description", "From the hills"}, {"prompt", "Be kind"}, {"appearance", ""},
                            {"firstMessage", "Hello"}, {"exampleDialogue", "A: b"}, {"likes", ""}, {"dislikes", ""},
                            {"gender", "female"}, {"alternateGreetings", {"one", "two"}}, {"tags", json::array()}}));
        QVERIFY(read->warnings.isEmpty());
        // "alternateGreetings" decides when present, even when it is no list.
        QVERIFY(!candidate({{"name", "A"}, {"alternateGreetings", 1}, {"alternate_greetings", {"x"}}}, you)
                     ->card.raw.contains("alternateGreetings"));
        // An unknown gender is dropped rather than stored. One tag that is no string discards the
        // whole list, including the good "a".
        QVERIFY(!candidate({{"name", "A"}, {"gender", "other"}, {"tags", {"a", 1}}}, you)->card.raw.contains("gender"));
        QVERIFY(!candidate({{"name", "A"}, {"tags", {"a", 1}}}, you)->card.raw.contains("tags"));
    }

    // The limit is 2 x 1024 x 1024 = 2097152 bytes and still allows a string of exactly that size.
    void ownLayoutAvatarLimitIsExact_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("exactly 2 MiB") << 2'097'152 << true;
        QTest::newRow("one byte more") << 2'097'153 << false;
    }
    void ownLayoutAvatarLimitIsExact()
    {
        QFETCH(int, size);
        QFETCH(bool, kept);
        const QByteArray prefix = "data:image/png;base64,";
        // The limit covers the whole data string, so the prefix counts: 22 characters of prefix
        // and 2097130 letters make the allowed maximum.
        const std::string avatar = (prefix + QByteArray(size - prefix.size(), 'A')).toStdString();
        const std::optional<Candidate> read = candidate({{"name", "Ann"}, {"description", "Seen"}, {"avatar", avatar}}, you);
        QVERIFY(read);
        QCOMPARE(read->card.raw.contains("avatar"), kept);
        QStringList warnings;
        // An avatar over the limit is dropped with a warning but does not refuse the card. Its
        // warning comes before the one about the prompt, which both rows get because the
        // description has to serve as prompt.
        if (!kept)
            warnings << text("roleplay.import.warning.avatarTooBig");
        warnings << text("roleplay.import.warning.noPrompt");
        QCOMPARE(read->warnings, warnings);
        QCOMPARE(read->card.prompt(), QStringLiteral("Seen"));
    }

    void cutsCountCharactersNotBytes()
    {
        // One visible character made of three emoji and two joiners: 8 UTF-16 units or 18 UTF-8
        // bytes. Cutting 31 of them to 30 must leave 240 units; a cut by units would stop after 30
        // and split a family.
        const QString family = QStringLiteral("👨‍👩‍👧");
        const std::optional<Candidate> read = candidate({{"name", QString(family.repeated(31)).toStdString()},
                                                         {"description", QString("é").repeated(120).toStdString()},
                                                         {"prompt", "p"}},
                                                        you);
        QCOMPARE(read->card.name(), family.repeated(30));
        QCOMPARE(read->card.description(), QString("é").repeated(100));
    }

    void pastedTextMayBeFenced_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("fenced with language") << "  ```json\n[{\"name\":\"Ann\"},{\"name\":\"Bo\"}]\n```\n" << QStringList{ "Ann", "Bo" };
        QTest::newRow("fence never closed") << "```\n{\"name\":\"Ann\"}" << QStringList{ "Ann" };
        QTest::newRow("plain") << "\n{\"name\":\"Bo\"}\n" << QStringList{ "Bo" };
        // The last run of three backticks counts as the closing fence even inside a string. What
        // remains is {"name":"A, which does not parse, so the row expects a failure.
        QTest::newRow("last fence cuts inside a text") << "```\n{\"name\":\"A```B\"}" << QStringList();
    }
    void pastedTextMayBeFenced()
    {
        QFETCH(QString, pasted);
        QFETCH(QStringList, names);
        QList<Candidate> read;
        const QString failure = importFailure([&] { read = candidatesFromText(pasted, you); });
        QCOMPARE(::names(read), names);
        // A message is expected exactly when no names are, so a silent empty result fails as well.
        QCOMPARE(failure.isEmpty(), !names.isEmpty());
    }

    // The taken names are in lower case. The candidate is trimmed and lowercased for the lookup
    // only; the result is built from the name as given.
    void uniqueNamesCountUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free keeps its spaces") << " Ann " << QStringList{ "bo" } << " Ann ";
        // The count starts at 2 and goes on until a name is free: "ann" and "ann 2" are taken, so
        // the result ends in 3.
        QTest::newRow("taken and its 2") << "Ann" << QStringList{ "ann", "ann 2" } << "Ann 3";
        // The suffix " 2" follows the name's own trailing space, which gives two spaces before the
        // number.
        QTest::newRow("case and spaces") << "  ANN " << QStringList{ "ann" } << "  ANN  2";
        // The suffix is not counted against the import's limit of 30 characters: 30 letters become
        // a name of 32.
        QTest::newRow("may pass thirty") << QString(30, 'x') << QStringList{ QString(30, 'x') } << QString(30, 'x') + " 2";
    }
    void uniqueNamesCountUp()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(uniqueName(name, QSet<QString>(taken.begin(), taken.end())), expected);
    }

    void formatsHaveTheirRawValues()
    {
        // Each format must survive the way to its raw value and back. The lookup is
        // case-sensitive, so "PNG" finds nothing.
        for (Format format : { Format::corvina, Format::sillyTavernV1, Format::sillyTavernV2, Format::png })
            QCOMPARE(formatFromRawValue(rawValue(format)), std::optional<Format>(format));
        QCOMPARE(rawValue(Format::sillyTavernV2), QStringLiteral("sillyTavernV2"));
        QVERIFY(!formatFromRawValue(QStringLiteral("PNG")));
    }

    void firstStringSkipsBlankAndOtherTypes()
    {
        // Keys are tried in the given order: "a" is a number and "b" is blank, so "c" is used, and
        // its value comes back trimmed.
        QCOMPARE(firstString({ "a", "b", "c" }, {{"a", 3}, {"b", "  "}, {"c", " x "}}), QStringLiteral("x"));
        QCOMPARE(firstString({ "a" }, {{"a", nullptr}}), QString());
    }
};

// The class declares Q_OBJECT in a source file, so the generated moc file has to be included after
// it.
HALVERN_TEST(RoleplayCardImportTest)
#include "RoleplayCardImportTest.moc"
