/*
 * Compares what a media tool answers, which records it leaves and what it sends to the service. A
 * generating call goes from its checks to a saved record, the upload of references, the submit,
 * the polling of the job and the storing of results, and the tests stop or break it at these
 * points. A job that may still finish keeps its record as generating for the resume pass, while a
 * refused submit or an unknown job marks it failed. A call that sleeps between polls goes on only
 * when a test moves the clock.
 */
#include "MediaJobFixture.h"
#include "TestRegistry.h"

#include "ServiceReplies.h"
#include "media/jobs/MediaJobResume.h"
#include "media/tools/GenerateMediaTool.h"
#include "media/tools/ListMediaModelsTool.h"
#include "media/tools/MediaToolChoice.h"
#include "media/tools/MediaToolInstall.h"
#include "media/tools/ReferenceImages.h"
#include "model/account/AccountService.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "platform/i18n/Localization.h"

#include <QFile>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Case = APIError::Case;

namespace {

// The schema texts byte for byte (plain literals: moc cannot read raw ones).
const char *const generateSchema =
    "{\"type\":\"object\",\"properties\":{\"prompt\":{\"type\":\"string\",\"description\":\"Detailed description of what to generate\"},\"model\":{\"type\":\"string\",\"description\":\"Optional model id from list_media_models\"},\"params\":{\"type\":\"object\",\"description\":\"Optional parameters by name, e.g. {\\\"aspect_ratio\\\":\\\"16:9\\\"}\"},\"use_attached_images\":{\"type\":\"boolean\",\"description\":\"Use the user's latest attached images as reference images\"}},\"required\":[\"prompt\"]}";
const char *const listSchema =
    "{\"type\":\"object\",\"properties\":{\"kind\":{\"type\":\"string\",\"enum\":[\"image\",\"video\"],\"description\":\"Only list this kind; omit for both\"}}}";

// Compared with the answer to a time-out and to a 503. The placeholder takes the error
// description, and the last sentence tells the agent not to start, and pay for, a second job.
const QString stillRunning = QStringLiteral(
    "The generation is still running on the server (%1). It will be saved to the library when it finishes. "
    "Do not submit it again.");

QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A catalogue with every kind of mode the choice rules tell apart.
QList<CorvinaGeneration::Series> choiceSeries()
{
    // m-ref takes images but does not need them, m-mat and m-req need one, and m-plain has no
    // slot. m-mat has its own group yet counts as an image mode. m-req lists an optional video
    // slot ahead of the required one, so a check of the first slot alone would miss the need.
    const json document = {
        {"series", json::array({{{"id", "s"}, {"name", "S"}, {"modes", json::array({
            {{"model", "m-plain"}, {"label", "Plain"}, {"group", "image"}},
            {{"model", "m-ref"}, {"label", "Ref"}, {"group", "image"},
             {"refs", json::array({{{"field", "images"}, {"max", 2}}})}},
            {{"model", "m-mat"}, {"label", "Mat"}, {"group", "matting"},
             {"refs", json::array({{{"field", "image"}, {"required", true}}})}},
            {{"model", "m-req"}, {"label", "Req"}, {"group", "image"},
             {"refs", json::array({{{"field", "a"}, {"kind", "video"}}, {{"field", "b"}, {"required", true}}})}},
            {{"model", "v-1"}, {"label", "V"}, {"group", "video"}}})}}})}};
    return CorvinaGeneration::parseCatalog(document).series;
}

} // namespace

// The agent's media tools through the AgentTool interface against the service fake, in
// virtual time: their definitions, the checks before a job, the job itself and every way it ends.
class GenerateMediaToolTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;
    QTemporaryDir m_files;
    QUuid m_conversationID;
    AgentToolPtr m_image = std::make_shared<GenerateMediaTool>(MediaKind::image);
    AgentToolPtr m_video = std::make_shared<GenerateMediaTool>(MediaKind::video);
    AgentToolPtr m_list = std::make_shared<ListMediaModelsTool>();

    // Starts the tool without waiting for its end, so a test can look at the record or cancel
    // while the call is still under way. The conversation id goes in through the context and tells
    // use_attached_images which chat to search. A test that wants to stop the call passes its own
    // token and cancels it later.
    Started<QString> call(const AgentToolPtr &tool, const json &arguments, CancelToken token = {})
    {
        AgentToolContext context;
        context.modelContext = f.context.get();
        context.conversationID = m_conversationID;
        return Started<QString>(tool->run(arguments, context, token));
    }
    // Moves virtual time until the call has ended.
    void finish(Started<QString> &run)
    {
        // The predicate covers a call that ends without sleeping again. If the clock cannot be
        // moved, QVERIFY returns from this helper, so a stuck call is reported once instead of
        // looping for ever. The step of 3 s sets the precision of elapsed times measured around
        // it.
        while (!run.done())
            QVERIFY(f.advanceWhenAsleep(3s, [&] { return run.done(); }));
    }
    // The fallback text makes a call that succeeded, was cancelled or failed with an API error
    // show up in the comparison, instead of reading an empty optional.
    QString errorOf(Started<QString> &run)
    {
        const Outcome outcome = run.outcome();
        return outcome.other.value_or(QStringLiteral("<no tool error>"));
    }
    // Writes PNG bytes whatever the name says, so even a file called doc.pdf holds a picture. What
    // the tool picks must therefore follow from the attachment's kind, not from the contents.
    QString imageFile(const QString &name)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(MediaModule::pngBytes()));
        return path;
    }
    ChatAttachment attachment(const QString &kind, const QString &name, const QString &location)
    {
        return { QUuid::createUuid(), kind, name, location, kind == u"image" ? "image/png" : "application/pdf" };
    }
    // A conversation whose messages carry the given attachments, oldest first.
    void conversation(const QList<std::pair<MessageRole, QList<ChatAttachment>>> &messages)
    {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        auto *conversation = f.context->insert(std::make_unique<ConversationRecord>(
            m_conversationID, QStringLiteral("Pictures"), std::nullopt, QStringLiteral("m"), QStringLiteral("medium"),
            QString(), start, start));
        // Gives the messages times 1 s, 2 s and so on after the start, so the last in the list is
        // clearly the newest and no two are equal.
        int i = 0;
        for (const auto &[role, attachments] : messages)
            f.context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), role, QStringLiteral("look"),
                                                              start.addSecs(++i), false, attachments, conversation));
        QVERIFY(f.context->save());
    }
    QList<GeneratedMediaRecord *> records() { return f.allRecords(); }

private slots:
    void initTestCase() { f.start(); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.reset();
        // A new id per test means that a call finds no messages unless the test has filled the
        // chat through conversation().
        m_conversationID = QUuid::createUuid();
        f.signIn();
    }

    void definitionsAreExact()
    {
        // The order is fixed: list, image, video. The loop further down starts at 1 to leave out
        // the list tool, which differs in schema, access class and rule key.
        const QList<AgentToolPtr> tools = makeMediaTools();
        QCOMPARE(tools.size(), 3);
        const QString schema = QString::fromUtf8(generateSchema);
        // The two generating tools share one text with two gaps: the noun phrase, which is used
        // twice, and the sentence on typical parameters. The middle piece is read as UTF-8 because
        // it spells a dash as the bytes E2 80 94.
        const auto description = [](const QString &a, const QString &typical) {
            return QStringLiteral("Generate ") + a
                + QStringLiteral(" with DazirodAv from a text prompt. Costs the user's DazirodAv balance, so only call "
                                 "it when the user asked for ")
                + a
                + QString::fromUtf8(". The result is saved to the app's library and shown to the user in the chat \xE2\x80\x94 do "
                                    "not repeat the file path or URL. Omit `model` to use the default model. ")
                + typical
                + QStringLiteral(" Use list_media_models to see models and parameter values. Write the prompt in detail "
                                 "(subject, style, composition, lighting); keep the user's language unless the model "
                                 "needs English. To edit an image, animate a picture (image-to-video) or remove a "
                                 "background, set use_attached_images to true: the images the user attached most "
                                 "recently in this chat are uploaded as reference images.");
        };
        QCOMPARE(tools[0]->definition().name, QStringLiteral("list_media_models"));
        QCOMPARE(tools[0]->definition().description,
                 QStringLiteral("List the image and video generation models available to the user on DazirodAv, with "
                                "each model's parameters (name, allowed values, default) and which one is the default. "
                                "Call this before generate_image / generate_video when the user asks for a specific "
                                "model, size, aspect ratio, duration or resolution."));
        QCOMPARE(tools[0]->definition().parametersJSON,
                 QString::fromUtf8(listSchema));
        QCOMPARE(tools[0]->accessClass(), AgentToolAccess::none);
        QCOMPARE(tools[0]->summary({{"kind", "image"}}), std::nullopt);
        QCOMPARE(tools[0]->ruleKey({{"kind", "image"}}), QString());

        QCOMPARE(tools[1]->definition().name, QStringLiteral("generate_image"));
        QCOMPARE(tools[1]->definition().description,
                 description(QStringLiteral("an image"), QStringLiteral("Typical parameters: aspect ratio / size.")));
        QCOMPARE(tools[2]->definition().name, QStringLiteral("generate_video"));
        QCOMPARE(tools[2]->definition().description,
                 description(QStringLiteral("a video"), QStringLiteral("Typical parameters: seconds, resolution, "
                                                                       "aspect_ratio. Video takes one to several minutes.")));
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(tools[i]->definition().parametersJSON, schema);
            QCOMPARE(tools[i]->accessClass(), AgentToolAccess::media);
            // Neither the prompt nor the model enters the rule key; it is the media kind alone.
            QCOMPARE(tools[i]->ruleKey({{"prompt", "x"}, {"model", "m"}}), i == 1 ? QStringLiteral("image") : QStringLiteral("video"));
        }
        for (const AgentToolPtr &tool : tools) {
            QVERIFY(!tool->alwaysAsks());
            QVERIFY(!tool->isDangerousCall({{"prompt", "x"}}));
            QVERIFY(json::accept(tool->definition().parametersJSON.toStdString()));
        }
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("summary");
        // The summary keeps the spaces of the prompt, although the run itself trims them before it
        // submits.
        QTest::newRow("prompt as given") << "{\"prompt\":\"  a fox \"}" << "  a fox ";
        QTest::newRow("with a model") << "{\"prompt\":\"a fox\",\"model\":\"pix-2\"}" << QString::fromUtf8("pix-2 \xC2\xB7 a fox");
        QTest::newRow("empty model") << "{\"prompt\":\"a fox\",\"model\":\"\"}" << "a fox";
        // The model decides whether the separator is written, so it stays with nothing behind it
        // when the prompt is missing. A prompt that is not text counts as empty in the same way,
        // and the summary is then an empty string, not an absent one.
        QTest::newRow("model without prompt") << "{\"model\":\"pix-2\"}" << QString::fromUtf8("pix-2 \xC2\xB7 ");
        QTest::newRow("prompt not a string") << "{\"prompt\":5}" << "";
    }
    void summaries()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, summary);
        QCOMPARE(m_image->summary(json::parse(arguments.toStdString())), std::optional<QString>(summary));
    }

    void recordIDsAreReadBack()
    {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        // The first id line holds a good id, an empty piece, a lower-case id with blanks around
        // it, a word and a braced id. The expected result is just a and b: bad pieces are skipped
        // without ending the list, and neither the braced copy nor the second id line adds an
        // entry.
        const QString text = QStringLiteral("Generated 2 image(s)\nmedia_record_ids: ") + upper(a)
            + QStringLiteral(",, \t") + upper(b).toLower() + QStringLiteral(" ,nope,{") + upper(a)
            + QStringLiteral("}\nmedia_record_ids: ") + upper(b);
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(text), (QList<QUuid>{a, b}));
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(QStringLiteral("Generated 0 image(s)")), QList<QUuid>());
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(QStringLiteral("x\nmedia_record_ids: ")), QList<QUuid>());
        // The marker must start its line; a single space before it is enough to make the ids go
        // unread.
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(QStringLiteral(" media_record_ids: ") + upper(a)), QList<QUuid>());
    }

    void valuesAreChecked_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<QString>("result"); // "!" + message for a failure
        const QString begin = QStringLiteral("!Invalid value ");
        QTest::newRow("select exact") << "select" << "\"landscape\"" << "landscape";
        // The result takes the spelling of the option, not of the input, so the service gets a
        // value it has listed.
        QTest::newRow("select in another case") << "select" << "\"LANDSCAPE\"" << "landscape";
        QTest::newRow("select unknown") << "select" << "\"square\""
                                        << begin + "\"square\" for orientation of m-1. Valid options: landscape, portrait";
        QTest::newRow("select array") << "select" << "[\"a\"]"
                                      << begin + "\"[\"a\"]\" for orientation of m-1. Valid options: landscape, portrait";
        QTest::newRow("bool Yes") << "bool" << "\"Yes\"" << "true";
        QTest::newRow("bool true") << "bool" << "true" << "true";
        // 0 counts as false, and text is trimmed and compared without case: " off " gives false,
        // "Yes" gives true. A word such as "maybe" is refused rather than taken as false.
        QTest::newRow("bool 0") << "bool" << "0" << "false";
        QTest::newRow("bool off") << "bool" << "\" off \"" << "false";
        QTest::newRow("bool maybe") << "bool" << "\"maybe\""
                                    << begin + "\"maybe\" for orientation of m-1: use true or false.";
        QTest::newRow("number text") << "number" << "\" 5 \"" << "5";
        // Whole numbers lose their decimals, so 2.0 becomes "2" while 2.5 stays. At 1e15 the value
        // is written with an exponent instead, as "1e+15".
        QTest::newRow("number 2.0") << "number" << "2.0" << "2";
        QTest::newRow("number 2.5") << "number" << "2.5" << "2.5";
        QTest::newRow("number 16") << "number" << "16" << "16";
        QTest::newRow("number 1e15") << "number" << "1e15" << "1e+15";
        QTest::newRow("number word") << "number" << "\"five\""
                                     << begin + "\"five\" for orientation of m-1: expected a number.";
        QTest::newRow("number object") << "number" << "{\"a\":1}"
                                       << begin + "\"{\"a\":1}\" for orientation of m-1: expected a number.";
        QTest::newRow("text bool") << "text" << "false" << "false";
        QTest::newRow("text trimmed") << "text" << "\"  hi  \"" << "hi";
    }
    void valuesAreChecked()
    {
        QFETCH(QString, ui);
        QFETCH(QString, value);
        QFETCH(QString, result);
        GenerationParameter setting;
        setting.key = QStringLiteral("orientation");
        setting.ui = ui == u"select" ? GenerationParameter::UI::select
            : ui == u"bool"          ? GenerationParameter::UI::boolean
            : ui == u"number"        ? GenerationParameter::UI::number
                                     : GenerationParameter::UI::text;
        if (ui == u"select")
            setting.options = {QStringLiteral("landscape"), QStringLiteral("portrait")};
        try {
            // One column covers both ends: a returned value is compared as it is, a thrown message
            // with "!" in front. A row that should fail but returns a value is caught too, since
            // the value lacks the mark.
            QCOMPARE(validatedMediaValue(json::parse(value.toStdString()), setting, QStringLiteral("m-1")), result);
        } catch (const AgentToolError &error) {
            QCOMPARE(QStringLiteral("!") + error.message, result);
        }
    }

    void modeChoice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("defaultModel"); // "-": none
        QTest::addColumn<bool>("attached");
        QTest::addColumn<QString>("chosen"); // "!" + message for a failure
        QTest::newRow("the default") << "" << "m-ref" << false << "m-ref";
        QTest::newRow("no default: the first") << "" << "-" << false << "m-plain";
        // m-req needs an image and none is attached, so it is no candidate and the default is
        // lost. The first candidate, m-plain, takes its place.
        QTest::newRow("default needs images: the first") << "" << "m-req" << false << "m-plain";
        QTest::newRow("named") << "m-ref" << "m-plain" << false << "m-ref";
        // Unlike select values, model ids are compared by exact case. A model named by the caller
        // is not replaced by a default: the call fails and lists the candidates, which here leave
        // out the modes that need images.
        QTest::newRow("named in another case") << "M-REF" << "-" << false << "!Unknown model M-REF. Available: m-plain, m-ref";
        QTest::newRow("needs images, none attached") << "m-req" << "-" << false << "!Unknown model m-req. Available: m-plain, m-ref";
        // With images attached, a default without a slot would drop them, so the first mode that
        // takes images is chosen. The next row shows that a default which does take them is kept,
        // even a matting one.
        QTest::newRow("attached, default without slots") << "" << "m-plain" << true << "m-ref";
        QTest::newRow("attached, matting default") << "" << "m-mat" << true << "m-mat";
        QTest::newRow("attached, named needing images") << "m-req" << "-" << true << "m-req";
        QTest::newRow("a video model is no image model") << "v-1" << "-" << false << "!Unknown model v-1. Available: m-plain, m-ref";
    }
    void modeChoice()
    {
        QFETCH(QString, model);
        QFETCH(QString, defaultModel);
        QFETCH(bool, attached);
        QFETCH(QString, chosen);
        const QList<MediaCatalogEntry> candidates = mediaCandidates(choiceSeries(), MediaKind::image, attached);
        const std::optional<QString> fallback = defaultModel == u"-" ? std::nullopt : std::optional<QString>(defaultModel);
        try {
            QCOMPARE(chooseMediaMode(candidates, model, fallback, attached).mode.model, chosen);
        } catch (const AgentToolError &error) {
            QCOMPARE(QStringLiteral("!") + error.message, chosen);
        }
    }

    void noChoiceNamesNoModel()
    {
        QList<MediaCatalogEntry> candidates = mediaCandidates(choiceSeries(), MediaKind::image, true);
        // What is left is m-plain, which takes no images, and m-mat, which does but is passed over
        // here, although it is kept when it is the default. Nothing fits, so the choice fails. The
        // gap in "Unknown model ." is the empty name, as the caller gave none.
        candidates.removeIf([](const MediaCatalogEntry &e) { return e.mode.model == u"m-ref" || e.mode.model == u"m-req"; });
        try {
            chooseMediaMode(candidates, QString(), QStringLiteral("m-plain"), true);
            QFAIL("a mode was chosen");
        } catch (const AgentToolError &error) {
            QCOMPARE(error.message, QStringLiteral("Unknown model . Available: m-plain, m-mat"));
        }
    }

    void paramsOfTheSubmit_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("note"); // empty: none
        // What pix-2-t2i sends when nothing is given: the default of each setting plus the prompt.
        // Numbers and booleans keep their JSON type.
        const QString defaults = "{\"n\":1,\"prompt\":\"fox\",\"size\":\"1024x1024\",\"watermark\":false}";
        QTest::newRow("none") << "null" << defaults << "";
        // Params that are not an object are ignored without a note, and the call goes on with the
        // defaults.
        QTest::newRow("not an object") << "\"size=2048x2048\"" << defaults << "";
        QTest::newRow("an array") << "[{\"size\":\"2048x2048\"}]" << defaults << "";
        QTest::newRow("null keeps the default") << "{\"size\":null,\"n\":null}" << defaults << "";
        // n reaches up to 4 in the list text, but 2 is the most that goes with 2048x2048, so 9
        // becomes 2. A number too high is lowered without an error or a note, while a word in its
        // place would fail.
        QTest::newRow("dependent maximum clamps")
            << "{\"size\":\"2048X2048\",\"n\":9,\"watermark\":\"on\"}"
            << "{\"n\":2,\"prompt\":\"fox\",\"size\":\"2048x2048\",\"watermark\":true}" << "";
        QTest::newRow("prompt parameter is replaced") << "{\"prompt\":\"other\"}" << defaults << "";
        // The note lists the keys sorted, not as given, since nlohmann::json keeps object keys in
        // order. A key with a null value, like aaa, is named as well.
        QTest::newRow("unknown keys are noted in key order")
            << "{\"zzz\":1,\"seed\":2,\"aaa\":null}" << defaults
            << "ignored parameters: aaa, seed, zzz (pix-2-t2i supports: size, n, watermark)";
    }
    void paramsOfTheSubmit()
    {
        QFETCH(QString, given);
        QFETCH(QString, params);
        QFETCH(QString, note);
        const CorvinaGeneration::Catalog catalog = CorvinaGeneration::parseCatalog(MediaModule::demoCatalog());
        const CorvinaGeneration::Mode mode = catalog.series[0].modes[0];
        // This row is known by its text and takes its own path, because it sends the default
        // params but does leave a note, which its empty column would deny.
        if (given.contains(u"prompt\":\"other")) {
            // The prompt parameter is no setting, so a value for it is ignored and the prompt wins.
            const MediaParams built = buildMediaParams(mode, mode.model, QStringLiteral("fox"), json::parse(given.toStdString()));
            QCOMPARE(built.params, json::parse(params.toStdString()));
            QCOMPARE(built.ignoredNote, QStringLiteral("ignored parameters: prompt (pix-2-t2i supports: size, n, watermark)"));
            return;
        }
        const MediaParams built = buildMediaParams(mode, mode.model, QStringLiteral("fox"), json::parse(given.toStdString()));
        QCOMPARE(built.params, json::parse(params.toStdString()));
        QCOMPARE(built.ignoredNote, note.isEmpty() ? std::nullopt : std::optional<QString>(note));
    }

    void modeWithoutSettingsSupportsNone()
    {
        const CorvinaGeneration::Catalog catalog = CorvinaGeneration::parseCatalog(MediaModule::demoCatalog());
        const CorvinaGeneration::Mode matting = catalog.series[0].modes[1];
        const MediaParams built = buildMediaParams(matting, matting.model, QStringLiteral("cut"), {{"size", "x"}});
        QCOMPARE(built.ignoredNote, QStringLiteral("ignored parameters: size (pix-matting supports: none)"));
        QCOMPARE(built.params, json({{"prompt", "cut"}}));
    }

    void generatesAndAnswers()
    {
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        // The job is first still processing, then completes with the same file listed twice. Each
        // listed result gets its own record, which makes two.
        f.media().setNextJob("job-7", {MediaModule::status("processing"),
                                       MediaModule::status("completed", {"/files/r/a.png", "/files/r/a.png"})});
        // The prompt is trimmed, the size takes the option's spelling, and the unknown seed goes
        // to the note in the answer but not to the service.
        auto run = call(m_image, {{"prompt", "  a red fox \n"}, {"params", {{"size", "2048X2048"}, {"seed", 1}}}});
        // A pending sleeper means that the first poll is over and the job is still running. Before
        // that point the record may not exist yet or may show another status.
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        // The record is saved before the job ends and completed in place: the same pointer is
        // checked for the end state below, and only the second result adds a new record.
        GeneratedMediaRecord *record = records().first();
        QCOMPARE(record->statusDetail(), localizedFormat(QStringLiteral("studio.status.elapsed"), {qlonglong(0)}));
        QVERIFY(activeMediaJobIDs().contains(record->id()));
        finish(run);

        const QList<GeneratedMediaRecord *> all = records();
        QCOMPARE(all.size(), 2);
        QCOMPARE(run.value(),
                 QStringLiteral("Generated 2 image(s) with pix-2-t2i (Pix Studio · Text to image). They are saved in the "
                                "app's library and already shown to the user.\n"
                                "ignored parameters: seed (pix-2-t2i supports: size, n, watermark)\n"
                                "media_record_ids: ")
                     + upper(all[0]->id()) + QLatin1Char(',') + upper(all[1]->id()));
        // Reads the ids back out of the answer, so the writer and the parser are held to one
        // format.
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(run.value()), (QList<QUuid>{all[0]->id(), all[1]->id()}));
        QCOMPARE(record->prompt(), QStringLiteral("a red fox"));
        QCOMPARE(record->modelID(), QStringLiteral("pix-2-t2i"));
        QCOMPARE(record->providerName(), QStringLiteral("DazirodAv"));
        QCOMPARE(record->taskID(), QStringLiteral("job-7"));
        QCOMPARE(record->providerKindRaw(), QStringLiteral("corvina"));
        QCOMPARE(record->credentialID(), f.credentialID);
        QCOMPARE(record->providerBaseURL(), AccountService::serviceBaseURL().toString());
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("succeeded"));
        QVERIFY(!activeMediaJobIDs().contains(record->id()));
        QVERIFY(!f.context->hasChanges());

        const std::vector<json> submits = f.media().submits();
        QCOMPARE(submits.size(), size_t(1));
        QCOMPARE(submits[0], json({{"kind", "image"}, {"model", "pix-2-t2i"}, {"prompt", "a red fox"},
                                   {"params", {{"size", "2048x2048"}, {"n", 1}, {"watermark", false}, {"prompt", "a red fox"}}}}));
    }

    void videoToolUsesTheVideoDefault()
    {
        f.media().setNextJob("job-v", {MediaModule::status("completed", {"/files/v.mp4"})});
        // The number 10 matches the option "10" of a select, so it goes out as text.
        auto run = call(m_video, {{"prompt", "waves"}, {"params", {{"duration", 10}}}});
        finish(run);
        const GeneratedMediaRecord *record = records().first();
        QCOMPARE(run.value(), QStringLiteral("Generated 1 video(s) with motion-1 (Motion · Text to video). They are "
                                             "saved in the app's library and already shown to the user.\n"
                                             "media_record_ids: ")
                                  + upper(record->id()));
        QCOMPARE(record->kindRaw(), QStringLiteral("video"));
        QCOMPARE(record->location(), f.fake().baseUrl() + QStringLiteral("/files/v.mp4")); // not found: kept remote
        QCOMPARE(f.media().submits()[0]["params"], json({{"duration", "10"}, {"prompt", "waves"}}));
    }

    void failsBeforeAnyRecord_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("setup"); // 1: signed out, 2: network off, 3: network "off" as text
        QTest::addColumn<QString>("message"); // empty: the call goes on and succeeds
        const QString signedOut = QStringLiteral("The user is not signed in to DazirodAv.");
        QTest::newRow("signed out") << "{\"prompt\":\"x\"}" << 1 << signedOut;
        QTest::newRow("network off") << "{\"prompt\":\"x\"}" << 2 << "Network access is turned off in the app settings.";
        // Only a stored boolean false turns the network off; the text "false" does not, so this
        // call goes through.
        QTest::newRow("network as text") << "{\"prompt\":\"x\"}" << 3 << "";
        QTest::newRow("blank prompt") << "{\"prompt\":\" \\n\\t\"}" << 0 << "Missing prompt.";
        QTest::newRow("no prompt") << "{\"model\":\"pix-2-t2i\"}" << 0 << "Missing prompt.";
        QTest::newRow("prompt not text") << "{\"prompt\":7}" << 0 << "Missing prompt.";
        QTest::newRow("unknown model") << "{\"prompt\":\"x\",\"model\":\"nope\"}" << 0 << "Unknown model nope. Available: pix-2-t2i";
        QTest::newRow("needs images") << "{\"prompt\":\"x\",\"model\":\"pix-matting\"}" << 0
                                      << "Unknown model pix-matting. Available: pix-2-t2i";
        QTest::newRow("no attached images") << "{\"prompt\":\"x\",\"use_attached_images\":true}" << 0
                                            << "No attached images found in this chat. Ask the user to attach the image first.";
        // The flag must be the boolean true. Given as text it is ignored, and the picture is made
        // without references instead of failing for lack of attached ones.
        QTest::newRow("attached as text") << "{\"prompt\":\"x\",\"use_attached_images\":\"true\"}" << 0 << "";
        // The keys are checked in sorted order, n before size, although the text gives size first.
        // The message is therefore about n.
        QTest::newRow("first failing key decides") << "{\"prompt\":\"x\",\"params\":{\"size\":\"square\",\"n\":\"many\"}}" << 0
                                                   << "Invalid value \"many\" for n of pix-2-t2i: expected a number.";
    }
    void failsBeforeAnyRecord()
    {
        QFETCH(QString, arguments);
        QFETCH(int, setup);
        QFETCH(QString, message);
        // Taking away the secret alone is enough to count as signed out.
        if (setup == 1)
            KeychainStore::remove(f.credentialID);
        if (setup == 2)
            UserDefaults::standard().setBool(QStringLiteral("network_access"), false);
        if (setup == 3)
            UserDefaults::standard().setString(QStringLiteral("network_access"), QStringLiteral("false"));
        // Every row gets a job that completes at once, so a check that lets a bad call through
        // shows as a result or a submit, not as a call that hangs.
        f.media().setNextJob("job-1", {MediaModule::status("completed", {"/files/none.png"})});
        auto run = call(m_image, json::parse(arguments.toStdString()));
        finish(run);
        if (message.isEmpty()) {
            QVERIFY(run.value().startsWith(QStringLiteral("Generated 1 image(s) with pix-2-t2i")));
            QVERIFY(f.media().uploads().empty());
            return;
        }
        QCOMPARE(errorOf(run), message);
        QVERIFY(records().isEmpty());
        QVERIFY(f.media().submits().empty());
        // Sign-in, network and prompt are checked before the catalogue is fetched. The checks of
        // model and params need the catalogue, so those rows make no claim about the count.
        if (setup != 0 || message.startsWith(u"Missing"))
            QCOMPARE(f.fake().core().count("GET", "workspace/api/generate/models"), size_t(0));
    }

    // The newest user message with images gives them; older ones and the assistant's never do.
    void attachedImagesBecomeReferences()
    {
        const QString gone = m_files.filePath(QStringLiteral("gone.png"));
        conversation({{MessageRole::user, {attachment("image", "very-old.png", imageFile("very-old.png"))}},
                      {MessageRole::user,
                       {attachment("image", "one.png", imageFile("one.png")), attachment("file", "doc.pdf", imageFile("doc.pdf")),
                        attachment("image", "gone.png", gone), attachment("image", "two.png", imageFile("two.png"))}},
                      {MessageRole::user, {attachment("file", "notes.pdf", imageFile("notes.pdf"))}},
                      {MessageRole::assistant, {attachment("image", "reply.png", imageFile("reply.png"))}}});
        // Three, because gone.png still counts: files are not read at this point. The PDF is left
        // out by its kind, and the later user message with only a PDF is passed over instead of
        // ending the search.
        QCOMPARE(latestAttachedImages(m_conversationID, f.context.get()).size(), 3);
        QCOMPARE(latestAttachedImages(QUuid::createUuid(), f.context.get()), QList<ChatAttachment>());

        f.media().setNextJob("job-1", {MediaModule::status("completed", {"/files/none.png"})});
        auto run = call(m_image, {{"prompt", "make it blue"}, {"use_attached_images", true}});
        finish(run);
        QCOMPARE(run.value().split(QLatin1Char('\n')).value(1),
                 QStringLiteral("1 attached image(s) could not be read and were not used."));
        const std::vector<MediaModule::Upload> uploads = f.media().uploads();
        // The unreadable file costs a note but not the call. The other two are uploaded in the
        // order of the message, and the submit names the ids that the fake gave them, under the
        // field of the mode's slot.
        QCOMPARE(uploads.size(), size_t(2));
        QCOMPARE(uploads[0].name, "one.png");
        QCOMPARE(uploads[1].name, "two.png");
        QCOMPARE(uploads[0].kind, "image");
        QCOMPARE(uploads[0].bytes, MediaModule::pngBytes());
        QCOMPARE(f.media().submits()[0]["refs"], json({{"images", {"att-42", "att-43"}}}));
    }

    void referenceNotes()
    {
        CorvinaGeneration::Mode single;
        single.model = QStringLiteral("m-1");
        // The clip slot has room for 3, but of videos. Only the image slot counts for attached
        // pictures, so 1 of the 3 is uploaded and the note speaks of 2 ignored.
        single.refs = {{QStringLiteral("image"), QStringLiteral("Image"), QStringLiteral("image"), 1, true},
                       {QStringLiteral("clip"), QStringLiteral("Clip"), QStringLiteral("video"), 3, false}};
        const QList<ChatAttachment> three{attachment("image", "a.png", imageFile("a.png")),
                                          attachment("image", "b.png", imageFile("b.png")),
                                          attachment("image", "c.png", imageFile("c.png"))};
        const UploadedReferences limited = await(uploadReferenceImages(three, single, f.key));
        QCOMPARE(limited.refs, (CorvinaGeneration::References{{QStringLiteral("image"), {QStringLiteral("att-42")}}}));
        QCOMPARE(limited.notes, QStringList{QStringLiteral("Ignored 2 attached image(s): m-1 accepts at most 1 reference image(s).")});

        // A mode without slots takes nothing, so its two pictures are not even uploaded: the count
        // stays at the 1 from the call before.
        CorvinaGeneration::Mode none;
        none.model = QStringLiteral("m-2");
        const UploadedReferences ignored = await(uploadReferenceImages(three.mid(0, 2), none, f.key));
        QVERIFY(ignored.refs.isEmpty());
        QCOMPARE(ignored.notes, QStringList{QStringLiteral("Ignored 2 attached image(s): m-2 does not take reference images.")});
        QCOMPARE(f.media().uploads().size(), size_t(1));
    }

    void refusedSubmitFailsTheRecord()
    {
        f.media().refuseSubmits(FakeReply::json({{"error", "Insufficient balance"}}, 402));
        auto run = call(m_image, {{"prompt", "fox"}});
        finish(run);
        // The same description ends up in the tool's error, behind a prefix, and without the
        // prefix in the record's failure reason.
        const QString description = APIError::httpError(402, QStringLiteral("Insufficient balance")).errorDescription();
        QCOMPARE(errorOf(run), QStringLiteral("Generation failed: ") + description);
        GeneratedMediaRecord *record = records().first();
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(record->failureReason(), description);
        QCOMPARE(record->statusDetail(), std::nullopt);
        // The service accepted no job, so there is no task id and nothing a resume pass could
        // follow.
        QCOMPARE(record->taskID(), std::nullopt);
        QVERIFY(activeMediaJobIDs().isEmpty());
        QVERIFY(!f.context->hasChanges());
    }

    void unknownJobFailsTheRecord()
    {
        // The submit works, but the service then denies knowing the job. A 404 is final: the
        // record fails, in contrast to the 503 of resumableFailureLeavesTheRecordWaiting.
        f.fake().core().addRule(ServiceRule::on("GET", "workspace/api/generate/record/{id*}")
                                    .answer(ServiceReplies::keyError(404, "generation not found")));
        auto run = call(m_image, {{"prompt", "fox"}});
        finish(run);
        const QString description = APIError::httpError(404, QStringLiteral("generation not found")).errorDescription();
        QCOMPARE(errorOf(run), QStringLiteral("Generation failed: ") + description);
        QCOMPARE(records().first()->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(records().first()->failureReason(), description);
    }

    void stopDuringTheUpload()
    {
        conversation({{MessageRole::user, {attachment("image", "one.png", imageFile("one.png"))}}});
        // The request arrives and is counted, but its answer is held back, which keeps the call
        // inside the upload until the test has looked at the record.
        f.fake().core().addRule(ServiceRule::on("POST", "workspace/api/generate/upload")
                                    .passThrough([](FakeReply &reply) { reply.heldBy("upload"); }));
        CancelToken token;
        auto run = call(m_image, {{"prompt", "fox"}, {"use_attached_images", true}}, token);
        QTRY_COMPARE(f.fake().core().count("POST", "workspace/api/generate/upload"), size_t(1));
        GeneratedMediaRecord *record = records().first();
        QCOMPARE(record->statusDetail(), localized(QStringLiteral("video.status.submittingTask")));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QVERIFY(activeMediaJobIDs().contains(record->id()));
        QVERIFY(!f.context->hasChanges()); // stored before anything was sent

        token.cancel();
        QTRY_VERIFY(run.done());
        // Released only after the call has ended, which shows that the stop does not wait for the
        // answer. Nothing was submitted, so the record fails with the stop as its reason instead
        // of waiting for a job.
        f.fake().core().release("upload");
        QVERIFY(run.outcome().cancelled);
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(record->statusDetail(), std::nullopt);
        QCOMPARE(record->failureReason(), localized(QStringLiteral("chat.stopped")));
        QVERIFY(activeMediaJobIDs().isEmpty());
        QVERIFY(f.media().submits().empty());
        QVERIFY(!f.context->hasChanges());
    }

    void stopWhileFollowing()
    {
        f.media().setNextJob("job-1", {MediaModule::status("processing")});
        CancelToken token;
        auto run = call(m_image, {{"prompt", "fox"}}, token);
        QVERIFY(f.advanceWhenAsleep(3s));
        // The second wait makes sure that the stop falls between two polls, when the job is known
        // to the service and the record is waiting for it.
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        token.cancel();
        QTRY_VERIFY(run.done());
        QVERIFY(run.outcome().cancelled);
        GeneratedMediaRecord *record = records().first();
        // Once a job is submitted, a stop ends only the following. The record stays generating and
        // its id leaves the active set, so the resume pass can take the job up.
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(record->statusDetail(), localized(QStringLiteral("video.status.resumable")));
        QVERIFY(activeMediaJobIDs().isEmpty());
        QVERIFY(!f.context->hasChanges());

        // The next pass follows it again.
        resumeMediaJobs(f.context);
        QCOMPARE(MediaJobFollowers::running().size(), 1);
    }

    // A stop after the job completed keeps what was saved: the record is not put back to waiting.
    void stopWhileResultsDownloadKeepsThem()
    {
        FakeReply held = MediaModule::file(MediaModule::pngBytes(), "image/png");
        held.heldBy("file");
        f.media().setFile("r/held.png", held);
        f.media().setNextJob("job-1", {MediaModule::status("completed", {"/files/r/held.png"})});
        CancelToken token;
        auto run = call(m_image, {{"prompt", "fox"}}, token);
        QTRY_COMPARE(f.fake().core().count("GET", "files/{path*}"), size_t(1));
        token.cancel();
        QTRY_VERIFY(run.done());
        f.fake().core().release("file");
        QVERIFY(run.outcome().cancelled);
        GeneratedMediaRecord *record = records().first();
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("succeeded"));
        // The download did not finish, so the record points to the address at the service, as it
        // does for a file that is not found there.
        QCOMPARE(record->location(), f.fake().baseUrl() + QStringLiteral("/files/r/held.png"));
        QCOMPARE(record->statusDetail(), std::nullopt);
        QVERIFY(!f.context->hasChanges());
    }

    void timeLimitHandsTheJobToTheResumePass()
    {
        // The one status is repeated for every poll, so this job does not end by itself.
        f.media().setNextJob("job-1", {MediaModule::status("processing")});
        auto run = call(m_image, {{"prompt", "fox"}});
        const qint64 start = f.time.nowMs();
        finish(run);
        // The limit is 300 s, reached here in 100 steps of 3 s. It is measured in virtual time
        // from the start of the call, so the test does not take minutes.
        QCOMPARE(f.time.nowMs() - start, qint64(300'000));
        const QString description = APIError(Case::timeout).errorDescription();
        QCOMPARE(errorOf(run), stillRunning.arg(description));
        GeneratedMediaRecord *record = records().first();
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(record->statusDetail(), description);
        // Must be checked before the wait below, which runs the event loop and lets the resume
        // pass make the id active again.
        QVERIFY(!activeMediaJobIDs().contains(record->id()));
        // Right after the call the resume pass takes the job over with its own limit.
        QTRY_COMPARE(MediaJobFollowers::running().size(), 1);
        QVERIFY(activeMediaJobIDs().contains(record->id()));
        // 102 is one poll at the start, 100 after the steps of 3 s, and the first poll of the
        // resume pass. The clock stands still now, so no more follow.
        QTRY_COMPARE(f.recordFetches("job-1"), size_t(102));
    }

    void resumableFailureLeavesTheRecordWaiting()
    {
        f.media().setNextJob("job-1", {FakeReply::json({{"error", "busy"}}, 503)});
        auto run = call(m_image, {{"prompt", "fox"}});
        finish(run);
        const QString description = APIError::httpError(503, QStringLiteral("busy")).errorDescription();
        QCOMPARE(errorOf(run), stillRunning.arg(description));
        QCOMPARE(records().first()->statusDetail(), description);
        QCOMPARE(records().first()->generationStatusRaw(), QStringLiteral("generating"));
        // Gives a pass that was queued by mistake the chance to start, so that the empty list
        // below means something.
        QCoreApplication::processEvents();
        QVERIFY(MediaJobFollowers::running().isEmpty()); // only a time-out starts the pass
    }

    void deletedRecordIsNotWrittenAgain()
    {
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        f.media().setNextJob("job-1", {MediaModule::status("processing"), MediaModule::status("completed", {"/files/r/a.png"})});
        auto run = call(m_image, {{"prompt", "fox"}});
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        GeneratedMediaRecord *record = records().first();
        // The record goes away while the call sleeps between two polls. From here on the pointer
        // must not be used.
        f.context->remove(record);
        QVERIFY(f.context->save());
        finish(run);
        // The job itself completed, so the call still succeeds, but it answers with 0 images and
        // an empty id list, which mediaRecordIDs reads as none. Results of a deleted record are
        // not stored under a new one.
        QCOMPARE(run.value().split(QLatin1Char('\n')).last(), QStringLiteral("media_record_ids: "));
        QVERIFY(run.value().startsWith(QStringLiteral("Generated 0 image(s)")));
        QVERIFY(records().isEmpty());
        QVERIFY(activeMediaJobIDs().isEmpty());
    }

    void listsModels_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("text");
        // The literal before 4.0 is split because a hex escape takes in all hex digits that
        // follow, so \xA6 and the 4 would become one number. A required slot reads as "needs", an
        // optional one as "optional".
        const QString image = QString::fromUtf8(
            "## Image models\n"
            "- model: pix-2-t2i (default) \xE2\x80\x94 Pix Studio \xC2\xB7 Text to image [optional reference images: use_attached_images]\n"
            "    - size: one of 1024x1024 | 2048x2048 (default 1024x1024)\n"
            "    - n: 1.0\xE2\x80\xA6" "4.0 (default 1)\n"
            "- model: pix-matting \xE2\x80\x94 Pix Studio \xC2\xB7 Cut out [needs reference images: set use_attached_images]");
        const QString video = QString::fromUtf8(
            "## Video models\n"
            "- model: motion-1 (default) \xE2\x80\x94 Motion \xC2\xB7 Text to video\n"
            "    - duration: one of 5 | 10 (default 5)");
        QTest::newRow("both") << "{}" << image + "\n" + video;
        QTest::newRow("video") << "{\"kind\":\"video\"}" << video;
        QTest::newRow("image") << "{\"kind\":\"image\"}" << image;
        // A kind that is not exactly image or video does not fail; it lists both, as if it were
        // left out.
        QTest::newRow("Video in another case") << "{\"kind\":\"Video\"}" << image + "\n" + video;
        QTest::newRow("kind not text") << "{\"kind\":1}" << image + "\n" + video;
    }
    void listsModels()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, text);
        UserDefaults::standard().setBool(QStringLiteral("network_access"), false); // not its concern
        auto run = call(m_list, json::parse(arguments.toStdString()));
        finish(run);
        QCOMPARE(run.value(), text);
    }

    void listTextEdgeCases()
    {
        // Mode a is the named video default but has the group "Video", which counts as image, so
        // it is listed there and without the default mark. b has no required slot, so its images
        // read as optional.
        const json document = {
            {"series", json::array({{{"id", "s"}, {"name", "S"}, {"modes", json::array({
                {{"model", "a"}, {"label", "A"}, {"group", "Video"},
                 {"params", json::array({{{"name", "q"}, {"ui", "number"}, {"options", {"1", "2"}}, {"min", 0.5}, {"max", 2}},
                                         {{"name", "w"}, {"ui", "number"}, {"min", 3}},
                                         {{"name", "x"}, {"ui", "select"}, {"advanced", true}, {"options", {"k"}}}})}},
                {{"model", "b"}, {"label", "B"}, {"group", "matting"},
                 {"refs", json::array({{{"field", "r"}, {"kind", "video"}, {"required", false}}})},
                 {"params", json::array({{{"name", "y"}, {"ui", "text"}, {"advanced", true}}})}}})}}})},
            {"defaults", {{"video", "a"}}}};
        const CorvinaGeneration::Catalog catalog = CorvinaGeneration::parseCatalog(document);
        // q shows its options and then its range, 0.5 to 2.0. w has a minimum but no maximum, so
        // no range is written. x and y are advanced and left out. The video heading stays although
        // no model follows it.
        QCOMPARE(ListMediaModelsTool::listText(catalog.series, catalog.defaults, {MediaKind::image, MediaKind::video}),
                 QString::fromUtf8("## Image models\n"
                                   "- model: a \xE2\x80\x94 S \xC2\xB7 A\n"
                                   "    - q: one of 1 | 2: 0.5\xE2\x80\xA6" "2.0\n"
                                   "    - w\n"
                                   "- model: b \xE2\x80\x94 S \xC2\xB7 B [optional reference images: use_attached_images]\n"
                                   "## Video models"));
    }

    void listNeedsASignedInUser()
    {
        KeychainStore::remove(f.credentialID);
        auto run = call(m_list, json::object());
        finish(run);
        QCOMPARE(errorOf(run), QStringLiteral("The user is not signed in to DazirodAv."));
        // The sign-in check comes first here, too, so a signed-out user costs no catalogue
        // request.
        QCOMPARE(f.fake().core().count("GET", "workspace/api/generate/models"), size_t(0));
    }
};

HALVERN_TEST(GenerateMediaToolTest)

#include "GenerateMediaToolTest.moc"
