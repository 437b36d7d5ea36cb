/*
 * Calls the export functions directly and compares their results with literal JSON and strings.
 * The tests with many cases pair a function ending in _data, which fills the rows, with one of the
 * same name that Qt Test runs once per row. The reading tests hand the exported bytes to
 * candidatesFromFile, so a change to the written format has to be matched in the reader. The tests
 * share no state.
 */
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/cards/RoleplayCardImport.h"

#include <QLoggingCategory>
#include <QTimeZone>
#include <QTest>

using namespace halvern;
using namespace halvern::RoleplayCardImport;
using json = nlohmann::json;

// The own roles export file: the exported keys, the writer's options, the file name cleaning,
// and reading the file back through the importer.
class RolesExportTest : public QObject {
    Q_OBJECT

private slots:
    void exportObjectKeepsOnlyExportableKeys_data()
    {
        // The column names are looked up by QFETCH from its variable names, so the two must stay
        // the same.
        QTest::addColumn<json>("raw");
        QTest::addColumn<json>("exported");
        // The name keeps its outer spaces, while the description "  d " becomes "d" and the prompt
        // loses its line break. Lists keep their strings only: "t", 1, "u" becomes "t", "u". The
        // id, the flags, the session id, the references, the time and the unknown key are dropped.
        QTest::newRow("full") << json{{"id", "r1"}, {"name", " Ann "}, {"gender", "tg"}, {"description", "  d "},
                                      {"prompt", "p\n"}, {"appearance", "a"}, {"likes", "l"}, {"dislikes", "x"},
                                      {"firstMessage", "hi"}, {"exampleDialogue", "ex"}, {"alternateGreetings", {"g", 2}},
                                      {"tags", {"t", 1, "u"}}, {"avatar", "data:image/png;base64,AA=="}, {"builtin", true},
                                      {"temporary", false}, {"originSessionId", "s"}, {"references", json::array()},
                                      {"updatedAt", 3}, {"unknown", "k"}}
                              << json{{"name", " Ann "}, {"gender", "tg"}, {"description", "d"}, {"prompt", "p"},
                                      {"appearance", "a"}, {"likes", "l"}, {"dislikes", "x"}, {"firstMessage", "hi"},
                                      {"exampleDialogue", "ex"}, {"alternateGreetings", {"g"}}, {"tags", {"t", "u"}},
                                      {"avatar", "data:image/png;base64,AA=="}};
        // A name that is not a string still comes out, as an empty one. The other keys vanish when
        // nothing usable is left: a blank description, a number as prompt, tags without a string,
        // a gender of "Female" with a capital, and an avatar that is a web address and not inline
        // data.
        QTest::newRow("blanks and others left out")
            << json{{"name", 5}, {"gender", "Female"}, {"description", "   "}, {"prompt", 3}, {"tags", {1, 2}},
                    {"alternateGreetings", json::array()}, {"avatar", "https://x.example/a.png"}}
            << json{{"name", ""}};
    }
    void exportObjectKeepsOnlyExportableKeys()
    {
        QFETCH(json, raw);
        QFETCH(json, exported);
        QCOMPARE(exportObject(raw), exported);
    }

    void fileIsPrettySortedAndUnescaped()
    {
        // Three million characters must come through whole, and the slash at the end is one that
        // some JSON writers escape.
        const std::string avatar = "data:image/png;base64," + std::string(3'000'000, 'A') + "/+";
        const QList<RoleCard> roles{ RoleCard(json{{"prompt", "p"}, {"name", "Zed/Ann"}, {"avatar", avatar}}),
                                     RoleCard(json{{"name", "Bo"}}) };
        // One hour ahead of UTC, so 05:06:07.890 is written as 04:06:07Z. The milliseconds are cut
        // off: rounding would give second 08.
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 890), QTimeZone(3600));
        const QByteArray file = exportData(roles, at);
        QVERIFY(!file.contains("\\/"));
        QVERIFY(file.contains("\n"));
        const json parsed = json::parse(file.toStdString());
        QCOMPARE(parsed.size(), size_t(4));
        QCOMPARE(parsed.at("format"), json("dazirodav-roles"));
        // Checked apart from the value, because the JSON library treats 1 and 1.0 as equal.
        QVERIFY(parsed.at("version").is_number_integer());
        QCOMPARE(parsed.at("version"), json(1));
        QCOMPARE(parsed.at("exportedAt"), json("2026-03-04T04:06:07Z"));
        QCOMPARE(parsed.at("roles")[0].at("avatar"), json(avatar));
        QCOMPARE(parsed.at("roles")[1], (json{{"name", "Bo"}}));
        // Keys appear in order at every level, whatever order they were built in.
        QVERIFY(file.indexOf("\"exportedAt\"") < file.indexOf("\"format\""));
        QVERIFY(file.indexOf("\"format\"") < file.indexOf("\"roles\""));
        QVERIFY(file.indexOf("\"roles\"") < file.lastIndexOf("\"version\""));
        // Each search finds the first match, which lies in the first role, the one that has all
        // three keys.
        QVERIFY(file.indexOf("\"avatar\"") < file.indexOf("\"name\"") && file.indexOf("\"name\"") < file.indexOf("\"prompt\""));
    }

    void exportedFileReadsBack()
    {
        const QList<RoleCard> roles{
            RoleCard(json{{"id", "r1"}, {"name", "Ann"}, {"gender", "female"}, {"prompt", "Be kind"}, {"description", "d"},
                          {"appearance", "a"}, {"likes", "l"}, {"dislikes", "x"}, {"firstMessage", "hi"},
                          {"exampleDialogue", "ex"}, {"alternateGreetings", {"g1", "g2"}}, {"tags", {"t"}},
                          {"avatar", "data:image/png;base64,AA=="}}),
            RoleCard(json{{"id", "r2"}, {"name", "Bo"}, {"description", "only"}})
        };
        const QList<Candidate> read = candidatesFromFile(exportData(roles, QDateTime::currentDateTimeUtc()), "You");
        QCOMPARE(read.size(), 2);
        // Apart from the id, which is not exported, the first role must come back exactly as it
        // was.
        JSONObject expected = roles[0].raw;
        expected.erase("id");
        QCOMPARE(read[0].card.raw, expected);
        QCOMPARE(read[0].format, Format::corvina);
        QVERIFY(read[0].warnings.isEmpty());
        // The second role has no prompt, so the reader takes its description instead and adds a
        // warning. The first has a prompt and gets none.
        QCOMPARE(read[1].card.prompt(), QStringLiteral("only"));
        QCOMPARE(read[1].warnings, QStringList{ localized("roleplay.import.warning.noPrompt") });
        QVERIFY(!read[1].card.raw.contains("id"));
    }

    void emptyExportReadsBackAsNoCharacters()
    {
        const QByteArray file = exportData({}, QDateTime::currentDateTimeUtc());
        QCOMPARE(json::parse(file.toStdString()).at("roles"), json::array());
        // Writing no roles is allowed, but reading such a file has to throw. QFAIL is reached only
        // when the call returns.
        try {
            candidatesFromFile(file, "You");
            QFAIL("an empty file was read");
        } catch (const ImportError &error) {
            QCOMPARE(error.message, localized("roleplay.import.error.noCharacters"));
        }
    }

    void fileNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Ten characters give ten dashes: each one is replaced by itself, and a run is not merged.
        QTest::newRow("forbidden only") << "/\\:*?\"<>|\n" << "----------";
        // The tab and the wide space U+3000 are trimmed at the ends and not turned into dashes,
        // while the colon is replaced and the inner space stays.
        QTest::newRow("spaces after replacing") << " \t Ann: Bo \u3000" << "Ann- Bo";
        QTest::newRow("seventy characters") << QString(70, 'x') << QString(60, 'x');
        QTest::newRow("nothing left") << " \t " << "roles";
        QTest::newRow("empty") << "" << "roles";
        // The literal is split in two because "\x01c" would be read as one longer hex escape.
        QTest::newRow("other controls") << "a\rb\x01" "c\u0085" << "a-b-c-";
        // 60 characters of two bytes are only 120 bytes, so the limit on characters is what
        // removes the x.
        QTest::newRow("two-byte characters within the limit") << QString("é").repeated(60) + "x" << QString("é").repeated(60);
        // 55 characters pass the limit of 60, but at four bytes each they take 220 bytes. The
        // limit of 200 leaves 50.
        QTest::newRow("four-byte characters") << QString("😀").repeated(55) << QString("😀").repeated(50);
        // One family is three emoji of four bytes and two joiners of three, 18 bytes in all.
        // Eleven make 198 and a twelfth would pass 200, and the cut never falls inside a family.
        QTest::newRow("emoji cut whole") << QString("👨‍👩‍👧").repeated(20) << QString("👨‍👩‍👧").repeated(11);
    }
    void fileNamesAreCleaned()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString cleaned = sanitizedFileName(name);
        QCOMPARE(cleaned, expected);
        QVERIFY(cleaned.toUtf8().size() <= 200);
    }
};

HALVERN_TEST(RolesExportTest)
#include "RolesExportTest.moc"
