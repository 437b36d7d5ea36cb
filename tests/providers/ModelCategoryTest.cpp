/*
 * Feeds model-list entries as JSON text through listedModel and modelMatches and checks which of
 * chat, image and video they fall under, then checks the name picked for a model, the order of a
 * cleaned-up list and the small JSON text helpers. Many classification rows are about precedence:
 * an id that marks an embedding or speech model beats a declared type, a declared field beats
 * words in the name, and an entry with nothing to go on counts as chat. Everything runs on values
 * in memory, without a server.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "providers/ModelCategory.h"
#include "providers/ModelListing.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

namespace {

// Keeps two outcomes apart: "unlisted" means listedModel rejected the entry, while an empty string
// means it was listed but fits none of the three categories. Several matches are joined in the
// fixed order chat, image, video, so a row has to say "chat,image" and not the reverse.
QString matchingCategories(const QString &entryJSON)
{
    const nlohmann::json entry = parsed(entryJSON);
    const auto listed = listedModel(entry);
    if (!listed)
        return QStringLiteral("unlisted");
    QStringList out;
    // std::pair deduces const char * for the names, so literals of different lengths still give
    // the braced list one element type.
    for (const auto &[category, name] : {std::pair(ProviderCategory::chat, "chat"),
                                         std::pair(ProviderCategory::image, "image"),
                                         std::pair(ProviderCategory::video, "video")})
        if (modelMatches(listed->first, listed->second, category))
            out << QString::fromLatin1(name);
    return out.join(u',');
}

} // namespace

class ModelCategoryTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before classifiesEntries and runs that slot once for each row. QFETCH
    // finds a column by its name, so names and types here must agree with the ones fetched there.
    void classifiesEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("categories");
        QTest::newRow("type embedding") << R"({"id":"m1","type":"embedding"})" << "";
        // The id settles this one even though the entry declares itself chat.
        QTest::newRow("text-embedding id, declared chat") << R"({"id":"text-embedding-3","type":"chat"})" << "";
        QTest::newRow("tts id") << R"({"id":"gpt-4o-mini-tts"})" << "";
        QTest::newRow("embed- anywhere") << R"({"id":"bge-embed-x","type":"chat"})" << "";
        QTest::newRow("declared chat beats image name") << R"({"id":"image-helper","type":"chat"})" << "chat";
        // A type of 3 is not text, so model_type is used instead, and its "text" outweighs the
        // flux in the id.
        QTest::newRow("non-string type skipped") << R"({"id":"flux-1","type":3,"model_type":"text"})" << "chat";
        // Endpoints can put a model in two categories at once; in the modalities row below, text
        // beside image gives image alone.
        QTest::newRow("endpoints chat+image") << R"({"id":"m","supported_endpoint_types":["chat","image-generation"]})"
                                              << "chat,image";
        QTest::newRow("endpoints image only") << R"({"id":"m","supported_endpoint_types":["image-generation"]})"
                                              << "image";
        // A bare string is accepted where the rows above have a list, and upper case makes no
        // difference.
        QTest::newRow("endpoints video only") << R"({"id":"m","supported_endpoint_types":"VIDEO"})" << "video";
        QTest::newRow("generateImages") << R"({"id":"m","supportedGenerationMethods":["generateImages"]})" << "image";
        QTest::newRow("tasks text-to-video") << R"({"id":"m","tasks":"text-to-video"})" << "video";
        QTest::newRow("task chat_completion") << R"({"id":"flux-x","task_type":"chat_completion"})" << "chat";
        QTest::newRow("modalities text+image") << R"({"id":"m","output_modalities":["text","image"]})" << "image";
        QTest::newRow("tag Image-Generation") << R"({"id":"m","tags":["Image-Generation"]})" << "image";
        // The underscore spelling is not recognised as a tag, unlike the hyphenated one above, so
        // the entry falls back to chat.
        QTest::newRow("tag image_generation not a label") << R"({"id":"m","tags":["image_generation"]})" << "chat";
        QTest::newRow("category llm") << R"({"id":"sora-like","categories":"llm"})" << "chat";
        QTest::newRow("flux by name") << R"({"id":"black-forest-labs/flux-pro"})" << "image";
        QTest::newRow("dall-e by name") << R"({"id":"dall-e-3"})" << "image";
        QTest::newRow("veo by name") << R"({"id":"veo-3"})" << "video";
        QTest::newRow("sora by name") << R"({"id":"sora-2"})" << "video";
        // Both words occur in the id; video wins and image is not reported beside it.
        QTest::newRow("image and video words") << R"({"id":"wan-image-to-video"})" << "video";
        QTest::newRow("plain chat") << R"({"id":"gpt-4o"})" << "chat";
        QTest::newRow("name words from display name") << R"({"id":"m7","display_name":"Seedream 4"})" << "image";
        // An entry needs a non-empty text id to be listed: a name alone, the number 7 and "" are
        // all turned away.
        QTest::newRow("no id") << R"({"name":"x"})" << "unlisted";
        QTest::newRow("numeric id") << R"({"id":7})" << "unlisted";
        QTest::newRow("empty id") << R"({"id":""})" << "unlisted";
    }
    void classifiesEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, categories);
        QCOMPARE(matchingCategories(entry), categories);
    }

    void namesAListedModel_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        // The order is display_name, name, id, with one twist in the next row: a display_name that
        // is present but empty goes straight to the id and skips name. One that is not text, such
        // as 5, is treated as absent, so name is used.
        QTest::newRow("display name") << R"({"id":"a","display_name":"Alpha","name":"x"})" << "Alpha";
        QTest::newRow("empty display name gives id") << R"({"id":"a","display_name":"","name":"x"})" << "a";
        QTest::newRow("name only") << R"({"id":"a","name":"Named"})" << "Named";
        QTest::newRow("non-string display name") << R"({"id":"a","display_name":5,"name":"N"})" << "N";
        QTest::newRow("nothing") << R"({"id":"a"})" << "a";
    }
    void namesAListedModel()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        const auto listed = listedModel(parsed(entry));
        // Has to precede the dereferences below, because listed is an optional; QVERIFY leaves the
        // function when it fails.
        QVERIFY(listed);
        QCOMPARE(listed->first.name, name);
        QVERIFY(!listed->first.schemaURL);
    }

    void keepsFirstOfEachIdAndSortsNaturally()
    {
        // Plain text order would put "Model 10" before "Model 9"; natural order compares 10 and 9
        // as numbers. Of the two m9 entries the earlier stays, so "Model 9 again" must not show
        // up.
        const QList<ModelOption> models{{"m10", "Model 10"}, {"m9", "Model 9"}, {"m9", "Model 9 again"},
                                        {"a", "alpha"}};
        QStringList names;
        for (const ModelOption &m : uniqueSortedModels(models))
            names << m.name;
        QCOMPARE(names, (QStringList{"alpha", "Model 9", "Model 10"}));
    }

    void textHelpers()
    {
        // The mixed list tells the two helpers apart: valueText writes out every element with
        // spaces between, while stringList drops the number and the boolean.
        const nlohmann::json list = nlohmann::json::parse(R"(["a", 2, "b", true])");
        QCOMPARE(valueText(&list).value(), QStringLiteral("a 2 b true"));
        QCOMPARE(stringList(&list), (QStringList{"a", "b"}));
        QVERIFY(!valueText(nullptr));
        // Case, hyphens and underscores are levelled out, but the space stays, so separate words
        // remain separate.
        QCOMPARE(normalized(QStringLiteral("Text-To_Video x")), QStringLiteral("texttovideo x"));
    }
};

// Q_OBJECT in a .cpp file needs moc's output included at the end, after the class has been
// declared.
HALVERN_TEST(ModelCategoryTest)
#include "ModelCategoryTest.moc"
