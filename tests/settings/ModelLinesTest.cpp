/*
 * Checks the text form of a model list, one model per line as id, name and capabilities with bars
 * between them. The tests go in both directions, from lines to models and back, and then cover
 * merging a fetched list into text the user already has. Two helpers shorten the expectations:
 * describe() turns parsed models into one comparable string, and flags() asks the guessing
 * functions themselves. Schema URLs have no place in the lines and travel in a separate map or in
 * the models.
 */
#include "TestRegistry.h"

#include "settings/providers/ModelLines.h"

#include <QTest>

using namespace halvern;

namespace {
// id|name|vision,reasoning flags as "vr", "v-", "-r", "--".
QString describe(const QList<ModelOption> &models)
{
    QStringList out;
    for (const ModelOption &m : models)
        out << QStringLiteral("%1|%2|%3%4").arg(m.id, m.name, m.supportsVision ? "v" : "-", m.supportsReasoning ? "r" : "-");
    return out.join(u';');
}
// Uses the same guesses as the parser, in describe()'s order, so a change to the guessing rules
// does not break the row that depends on them.
QString flags(const QString &id)
{
    return QStringLiteral("%1%2").arg(ModelOption::inferVisionSupport(id) ? "v" : "-",
                                      ModelOption::inferReasoningSupport(id) ? "r" : "-");
}
} // namespace

class ModelLinesTest : public QObject {
    Q_OBJECT
private slots:
    void readsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id only: name is the id, flags guessed")
            << "plain-model" << "plain-model|plain-model|" + flags("plain-model");
        // An empty name falls back to the id. Once the third field is present it replaces the
        // guesses entirely, so naming only vision turns reasoning off.
        QTest::newRow("empty name, vision") << "gpt-4o||vision" << "gpt-4o|gpt-4o|v-";
        QTest::newRow("capitals, comma and blank") << "m|M| Vision, REASONING " << "m|M|vr";
        QTest::newRow("dash sets both off") << "o3-mini|o3|-" << "o3-mini|o3|--";
        // Only the first two bars separate fields. The rest, "x|vision", is one unknown word, so
        // neither capability is set.
        QTest::newRow("a bar in the capabilities") << "m|M|x|vision" << "m|M|--";
        QTest::newRow("blank id and blank lines ignored") << "  |name\n   \n\nm|M|-" << "m|M|--";
        QTest::newRow("crlf like lf") << "a|A|-\r\nb|B|vision\r\n" << "a|A|--;b|B|v-";
        QTest::newRow("other line breaks") << QString("a|A|-" + QString(QChar(0x2028)) + "b|B|-" + QChar(0x85) + "c|C|-"
                                                      + QChar(0x0B) + "d|D|-" + QChar(0x2029) + "e|E|-")
                                           << "a|A|--;b|B|--;c|C|--;d|D|--;e|E|--";
        // Blanks are trimmed around each field, but the double blank inside the name is part of
        // it.
        QTest::newRow("inner blanks of the name kept") << "  m  |  My  Model  |-" << "m|My  Model|--";
        QTest::newRow("duplicates stay, in order") << "m|First|-\nm|Second|vision" << "m|First|--;m|Second|v-";
    }
    void readsLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(ModelLines::parsedModels(text)), expected);
    }

    void writesLinesThatReadBack()
    {
        // The name is always written; capabilities only where they differ from the guesses.
        const ModelOption guessed{"plain-model", "plain-model", ModelOption::inferReasoningSupport("plain-model"),
                                  ModelOption::inferVisionSupport("plain-model"), {}};
        QCOMPARE(ModelLines::modelLine(guessed), QStringLiteral("plain-model|plain-model"));
        // The flags stand in the order reasoning, vision here, the reverse of what describe()
        // prints.
        const ModelOption vision{"gpt-4o", "GPT-4o", true, true, {}};
        const QString visionLine = ModelLines::modelLine(vision);
        const ModelOption off{"gpt-4o", "GPT-4o", false, false, {}};
        // The dash has to be written: without a third field the parser would guess again and could
        // turn a capability back on.
        QCOMPARE(ModelLines::modelLine(off), QStringLiteral("gpt-4o|GPT-4o|-"));
        const QList<ModelOption> models{guessed, vision, off};
        const QString text = ModelLines::linesText(models);
        QVERIFY(!text.endsWith('\n'));
        // Two of the models share an id, so the round trip also fails if reading drops or merges
        // duplicates.
        QCOMPARE(ModelLines::parsedModels(text), models);
        // Only the start is compared, because whether capabilities follow depends on what is
        // guessed for this id.
        QVERIFY(visionLine.startsWith(QStringLiteral("gpt-4o|GPT-4o")));
    }

    void schemaURLsComeFromTheMap()
    {
        // The map is keyed by model id. "a" has no entry and must get no URL at all, not an empty
        // one.
        const auto models = ModelLines::parsedModels("a|A\nb|B", {{"b", "https://s/b.json"}});
        QCOMPARE(models.at(0).schemaURL, std::nullopt);
        QCOMPARE(models.at(1).schemaURL, std::optional<QString>("https://s/b.json"));
    }

    void mergesAnImport()
    {
        // "keep" was written by hand and not returned; "drop" was returned but left unticked;
        // "dup" appears twice and its first line decides the flags of the re-ticked model.
        const QString text = "dup|Dup one|vision\ndrop|Drop|-\nkeep|Keep|-\ndup|Dup two|-";
        const QList<ModelOption> fetched{{"dup", "Dup fetched", false, false, {}},
                                         {"drop", "Drop", false, false, {}},
                                         {"new-model", "New", false, false, QString("https://s/n.json")}};
        const QList<ModelOption> ticked{fetched.at(0), fetched.at(2)};
        // Four lines become three models: the two ticked ones first, then "keep". "drop" and the
        // second "dup" line disappear.
        const QString merged = ModelLines::mergeImported(text, {}, fetched, ticked);
        // The merged text is parsed again and not compared as text, since its capability fields
        // depend on the guesses.
        const auto models = ModelLines::parsedModels(merged);
        // The name comes from the fetched model, the flags from the first old line: vision stays
        // on although the fetched entry has it off.
        QCOMPARE(describe(models).split(';').at(0), QStringLiteral("dup|Dup fetched|v-"));
        QCOMPARE(models.at(1).id, QStringLiteral("new-model"));
        QCOMPARE(models.at(2).id, QStringLiteral("keep"));
        QCOMPARE(models.size(), 3);
    }
};

HALVERN_TEST(ModelLinesTest)
#include "ModelLinesTest.moc"
