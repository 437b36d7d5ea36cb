/*
 * Checks which media tools are offered for a permission mode and sign-in state, then plays a whole
 * agent turn and inspects what it leaves behind. The turn runs against scripted replies: a
 * loopback HTTP server plays the model and the fixture's media module plays the generation
 * service. Its outcome is read from three places that must agree: the media records, the parts
 * stored on the assistant message, and the second request the model received. Both tests share one
 * fixture, started once and reset before each test, and need the media tools installed before a
 * tool set is built.
 */
#include "FakeHttpServer.h"
#include "MediaJobFixture.h"
#include "ProviderFake.h"
#include "TestRegistry.h"

#include "agent/core/PermissionCenter.h"
#include "agent/runner/AgentRunner.h"
#include "agent/toolset/AgentToolSet.h"
#include "media/tools/GenerateMediaTool.h"
#include "media/tools/MediaToolInstall.h"
#include "model/media/MediaFolder.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"

#include <QFileInfo>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using json = nlohmann::json;

namespace {
QStringList namesOf(const QList<AgentToolPtr> &tools)
{
    QStringList names;
    for (const AgentToolPtr &tool : tools)
        names << tool->definition().name;
    return names;
}
} // namespace

// The media tools as the app offers them, and one agent turn in which the model generates an
// image: the tool set, the runner, the provider client against a loopback model, the service fake
// and the store.
class MediaAgentTurnTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;

    // Builds the list afresh on each call, so a change of sign-in between two calls shows in the
    // result.
    QStringList offered(AgentPermissionMode mode)
    {
        return namesOf(makeAgentTools(mode, f.context.get(), std::nullopt, false, AgentToolSetSources::application()));
    }

private slots:
    void initTestCase()
    {
        f.start();
        installMediaTools();
    }
    void cleanupTestCase()
    {
        // The installed tools are held statically, outside this object, so they are replaced with
        // an empty value here.
        AgentToolSetSources::installMediaTools({});
        f.stop();
    }
    void init() { f.reset(); }

    void offeredToSignedInUsersOnly()
    {
        const QStringList media{"list_media_models", "generate_image", "generate_video"};
        QStringList manual = offered(AgentPermissionMode::manual);
        for (const QString &name : media)
            QVERIFY2(!manual.contains(name), qPrintable(name));

        f.signIn();
        manual = offered(AgentPermissionMode::manual);
        // Compares order as well as presence. If the first name were missing, indexOf would give
        // -1 and mid at most two entries, so the comparison would fail.
        QCOMPARE(manual.mid(manual.indexOf(QStringLiteral("list_media_models")), 3), media);
        // Plan mode keeps the tool that lists models and drops the two that generate.
        const QStringList plan = offered(AgentPermissionMode::plan);
        QVERIFY(plan.contains(QStringLiteral("list_media_models")));
        QVERIFY(!plan.contains(QStringLiteral("generate_image")));
        QVERIFY(!plan.contains(QStringLiteral("generate_video")));

        // Removing the stored credential alone must withdraw the tools, even in bypass mode.
        KeychainStore::remove(f.credentialID);
        for (const QString &name : offered(AgentPermissionMode::bypass))
            QVERIFY2(!media.contains(name), qPrintable(name));
    }

    void turnGeneratesAnImage()
    {
        f.signIn();
        // The key is the path that the job's status names below, without its leading "/files/".
        f.media().setFile("r/fox.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        f.media().setNextJob("job-fox", {MediaModule::status("completed", {"/files/r/fox.png"})});

        // The model asks for an image, then answers with text.
        FakeHttpServer server;
        ChatScript first;
        const std::string arguments = json({{"prompt", "a red fox in the snow"}}).dump();
        // Splitting at 10 characters leaves {"prompt": in the first fragment and the value with
        // the closing brace in the second. Neither parses alone, so the turn succeeds only if the
        // streamed fragments are joined.
        first.toolCalls = {ScriptedToolCall{"call_g", "generate_image", {arguments.substr(0, 10), arguments.substr(10)}}};
        first.finishReason = "tool_calls";
        ChatScript second;
        second.text = {"Here is your fox."};
        for (const ChatScript &script : {first, second})
            server.enqueue("POST", "/v1/chat/completions", ProviderFake::chatCompletionsStream(script));

        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto *conversation = f.context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Fox"), std::nullopt, QStringLiteral("gpt-test"), QStringLiteral("medium"),
            QString(), now, now));
        auto *question = f.context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::user, QStringLiteral("Draw a fox."), now, false, conversation));
        // Dated one millisecond after the question, so the two messages differ in time.
        auto *response = f.context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::assistant, QString(), now.addMSecs(1), false, conversation));
        // Saved before the run, so that the check for unsaved changes at the end speaks for the
        // turn alone.
        QVERIFY(f.context->save());
        // Never inserted into the context: this pointer owns the record, and the configuration
        // borrows it, so it must outlive the runner.
        auto provider = std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("Loopback"), ProviderKind::openAI,
                                                         ProviderCategory::chat, server.baseUrl() + QStringLiteral("/v1"),
                                                         QList<ModelOption>(), true, QString(), now);

        AgentRunner::Configuration configuration;
        configuration.provider = provider.get();
        configuration.apiKey = QStringLiteral("sk-test");
        configuration.modelID = QStringLiteral("gpt-test");
        // Nothing in this test answers a permission request.
        configuration.mode = AgentPermissionMode::bypass;
        PermissionCenter permissions;
        AgentRunner::Services services;
        services.mcpTools = [](CancelToken) -> QCoro::Task<QList<AgentToolPtr>> { co_return QList<AgentToolPtr>(); };
        services.permissions = &permissions;
        services.isBuiltInProvider = [](const QUuid &) { return false; };
        const QList<AgentToolPtr> tools =
            makeAgentTools(AgentPermissionMode::bypass, f.context.get(), std::nullopt, false, AgentToolSetSources::application());
        AgentRunner runner(configuration, conversation, conversation->id(), {question}, response, f.context, tools, [] {},
                           services);
        await(runner.run(), 60000);

        // One new record with the file, named on the tool result's last line.
        const QList<GeneratedMediaRecord *> media = f.allRecords();
        // A failed QCOMPARE returns from the test, so the index below is reached only with one
        // record.
        QCOMPARE(media.size(), 1);
        QCOMPARE(media[0]->generationStatusRaw(), QStringLiteral("succeeded"));
        QCOMPARE(media[0]->prompt(), QStringLiteral("a red fox in the snow"));
        QVERIFY(QFileInfo::exists(mediaDirectory() + QLatin1Char('/') + media[0]->location()));
        QVERIFY(response->partsData());
        const QList<MessagePart> parts = decodeMessageParts(*response->partsData());
        // Points into parts, which must stay alive while it is used; with several tool results the
        // last one wins.
        const ToolResultPart *result = nullptr;
        for (const MessagePart &part : parts)
            if (part.toolResult())
                result = part.toolResult();
        QVERIFY(result);
        QCOMPARE(result->outcome, ToolResultPart::Outcome::success);
        // QUuid writes lowercase digits, hence the conversion: the line carries the ID in
        // uppercase without braces.
        QCOMPARE(result->output.split(QLatin1Char('\n')).last(),
                 QStringLiteral("media_record_ids: ") + media[0]->id().toString(QUuid::WithoutBraces).toUpper());
        // The tool's own parser must read the same ID back from the full output.
        QCOMPARE(GenerateMediaTool::mediaRecordIDs(result->output), QList<QUuid>{media[0]->id()});
        QVERIFY(response->content().contains(QStringLiteral("Here is your fox.")));

        // The model read the answer in its next request.
        const std::vector<FakeRequest> requests = server.requests();
        // One request that brought the tool call and one that carried its result; a retry or an
        // extra round would change the count.
        QCOMPARE(requests.size(), size_t(2));
        QVERIFY(requests[1].json()["messages"].dump().find("media_record_ids: ") != std::string::npos);
        QVERIFY(!f.context->hasChanges());
    }
};

HALVERN_TEST(MediaAgentTurnTest)

#include "MediaAgentTurnTest.moc"
