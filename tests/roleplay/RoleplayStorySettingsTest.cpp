/*
 * Feeds JSON to the settings reader and to jsonInt and compares the results, with no service,
 * store or clock involved. Reading is tolerant: a key that is missing, of the wrong type or
 * unknown in value gives that setting's default instead of an error. Writing goes into an existing
 * configuration and leaves the keys it does not own, so that reading the result gives equal
 * settings again. Most cases pass JSON as text, which sends forms such as 41.9 and 1e300 through
 * the parser.
 */
#include "TestRegistry.h"

#include "roleplay/RoleplayStorySettings.h"

#include <QTest>

using namespace halvern;
using json = nlohmann::json;

// QTest stores column values through Qt's meta-type system, so the optional has to be known there
// to serve as a column and in QFETCH.
Q_DECLARE_METATYPE(std::optional<qint64>)

// The normalised reading of a story configuration and the integer reader behind it.
class RoleplayStorySettingsTest : public QObject {
    Q_OBJECT

    static RoleplayStorySettings settingsOf(const char *config)
    {
        // json::parse throws on malformed text, so config has to be valid JSON even where its
        // values are of the wrong type.
        return RoleplayStorySettings::read(json::parse(config));
    }

private slots:
    void integersAreTruncatedNumbersOnly_data()
    {
        // The column holds a whole object and not just a value, because the "missing" row needs
        // one without the key.
        QTest::addColumn<QString>("object");
        QTest::addColumn<std::optional<qint64>>("value");
        QTest::newRow("41.9") << R"({"n": 41.9})" << std::optional<qint64>(41);
        // Cut towards zero; rounding down would give -42.
        QTest::newRow("-41.9") << R"({"n": -41.9})" << std::optional<qint64>(-41);
        QTest::newRow("integer") << R"({"n": 7})" << std::optional<qint64>(7);
        // An empty optional means "no usable number": strings are not converted, even when they
        // hold only digits.
        QTest::newRow("string of digits") << R"({"n": "41"})" << std::optional<qint64>();
        QTest::newRow("true") << R"({"n": true})" << std::optional<qint64>();
        QTest::newRow("null") << R"({"n": null})" << std::optional<qint64>();
        QTest::newRow("array") << R"({"n": [1]})" << std::optional<qint64>();
        QTest::newRow("missing") << R"({"m": 1})" << std::optional<qint64>();
        // 1e300 is a valid JSON number but fits no 64-bit integer, so it reads as absent and not
        // as some wrapped or clamped value.
        QTest::newRow("beyond 64 bits") << R"({"n": 1e300})" << std::optional<qint64>();
    }
    void integersAreTruncatedNumbersOnly()
    {
        QFETCH(QString, object);
        QFETCH(std::optional<qint64>, value);
        QCOMPARE(jsonInt("n", json::parse(object.toStdString())), value);
    }

    void missingOrMistypedConfigurationReadsAsDefaults_data()
    {
        QTest::addColumn<QString>("config");
        QTest::newRow("empty") << "{}";
        // Even a configuration that is no object at all reads as the defaults.
        QTest::newRow("array") << "[1, 2]";
        // Several values are near misses: "roundRobin" is not the stored spelling "round-robin", 1
        // is not true, and the string "12" is not the number 12. The empty narratorModelId counts
        // as no model.
        QTest::newRow("mistyped keys") << R"({"storyMode": "true", "affectionEnabled": 1, "replyStrategy": "roundRobin",
            "replyLength": "long", "storyAutoReplyLimit": "12", "narratorModelId": "", "judgeModelId": null,
            "scenario": 3, "worldInfo": [], "authorNote": {}, "storyChapterTitle": false})";
    }
    void missingOrMistypedConfigurationReadsAsDefaults()
    {
        QFETCH(QString, config);
        const RoleplayStorySettings settings = RoleplayStorySettings::read(json::parse(config.toStdString()));
        // This compares with a default-built object and would still pass if a default changed, so
        // the lines below also pin the main defaults by value.
        QCOMPARE(settings, RoleplayStorySettings{});
        QVERIFY(!settings.storyMode && !settings.affectionEnabled);
        QCOMPARE(settings.replyStrategy, RoleplayReplyStrategy::smart);
        QCOMPARE(settings.replyLength, RoleplayReplyLength::normal);
        QCOMPARE(settings.storyAutoReplyLimit, 20);
        QCOMPARE(settings.narratorModelID, std::nullopt);
        QCOMPARE(settings.scenario, QString());
    }

    void autoReplyLimitIsTruncatedAndClamped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("limit");
        // Everything below the lower bound of 2 is raised to it; 2.9 is first cut to 2.
        for (const char *low : {"0", "1", "2", "-5", "2.9"})
            QTest::newRow(low) << low << 2;
        QTest::newRow("3") << "3" << 3;
        // Truncated and not rounded, which would give 20.
        QTest::newRow("19.9") << "19.9" << 19;
        // 20 is both the upper bound and the default, so 1e300 gives 20 whether it is clamped or
        // counts as unreadable.
        for (const char *high : {"20", "21", "500", "1e300"})
            QTest::newRow(high) << high << 20;
        // A string is ignored and the default of 20 applies, not the 12 inside it.
        QTest::newRow("string") << R"("12")" << 20;
    }
    void autoReplyLimitIsTruncatedAndClamped()
    {
        QFETCH(QString, value);
        QFETCH(int, limit);
        // The value is pasted in as raw JSON, so the quotes in the "string" row are what makes it
        // a string.
        const json config = json::parse(("{\"storyAutoReplyLimit\": " + value + "}").toStdString());
        QCOMPARE(RoleplayStorySettings::read(config).storyAutoReplyLimit, limit);
    }

    void valuesReadAsStored()
    {
        const RoleplayStorySettings settings = settingsOf(R"({"storyMode": true, "affectionEnabled": true,
            "replyStrategy": "round-robin", "replyLength": "brief", "narratorModelId": "app:X/m", "judgeModelId": "j",
            "scenario": "  a tavern ", "worldInfo": "w", "authorNote": "n", "storyChapterTitle": "One"})");
        QVERIFY(settings.storyMode && settings.affectionEnabled);
        QCOMPARE(settings.replyStrategy, RoleplayReplyStrategy::roundRobin);
        QCOMPARE(settings.replyLength, RoleplayReplyLength::brief);
        QCOMPARE(settings.narratorModelID, QString("app:X/m"));
        QCOMPARE(settings.judgeModelID, QString("j"));
        // Free text keeps its outer spaces; reading does not trim it.
        QCOMPARE(settings.scenario, QString("  a tavern "));
        QCOMPARE(settings.storyChapterTitle, QString("One"));
    }

    void writingReplacesOnlyTheSettings()
    {
        json config = json::parse(R"({"participants": [{"id": "user", "isUser": true}], "affectionLog": [1],
            "fromService": {"x": 1}, "narratorModelId": "old", "storyAutoReplyLimit": 20})");
        RoleplayStorySettings settings = RoleplayStorySettings::read(config);
        settings.narratorModelID = std::nullopt;
        settings.storyAutoReplyLimit = 5;
        settings.replyStrategy = RoleplayReplyStrategy::roundRobin;
        settings.write(config);
        // A cleared model is written as an explicit null, which replaces "old"; the key is not
        // dropped.
        QCOMPARE(config["narratorModelId"], json(nullptr));
        // This key was not in the configuration before: writing adds it, as null, even when there
        // is no model.
        QCOMPARE(config["judgeModelId"], json(nullptr));
        QCOMPARE(config["fromService"], json::parse(R"({"x": 1})"));
        QCOMPARE(config["affectionLog"], json::parse("[1]"));
        QCOMPARE(config["participants"].size(), size_t(1));
        QCOMPARE(config["replyStrategy"], json("round-robin"));
        // Compared as encoded text because json treats 5 and 5.0 as equal; only the text shows
        // that an integer was written.
        QCOMPARE(RoleplayJSON::encode(config["storyAutoReplyLimit"]), QByteArray("5"));
        QCOMPARE(RoleplayStorySettings::read(config), settings);
    }

    void participantsSkipElementsThatAreNoObjects()
    {
        // The string "x" is skipped without an error, and the two objects around it are kept, so
        // the count is 2.
        const json config = json::parse(R"({"participants": ["x", {"id": "user", "isUser": true}, {"id": "p_a"}]})");
        QCOMPARE(RoleplaySession::participants(config).size(), 2);
    }
};

HALVERN_TEST(RoleplayStorySettingsTest)
#include "RoleplayStorySettingsTest.moc"
