/*
 * Plays one complete code-mode reply against a scripted provider and then undoes it. The runner
 * posts three requests; the first two answers ask for file, shell and MCP calls, each of which
 * waits for permission, and the third ends the reply. The store is then closed and opened again to
 * check what was saved, and the project and the change journal are compared with what the calls
 * asked for. Reverting by the reply's ID must restore the snapshot taken before the turn. The test
 * is skipped where Node or the npm server is not installed.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "agent/codetools/FileChangeStore.h"
#include "agent/core/PermissionCenter.h"
#include "agent/runner/AgentRunner.h"
#include "agent/toolset/AgentToolSet.h"
#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"
#include "mcp/tools/MCPAdminTools.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <map>

using namespace halvern;
using halvern::test::await;

namespace {

using halvern::test::fixturesDir;

QString everythingServer()
{
    return fixturesDir() + QStringLiteral("/npm/node_modules/.bin/mcp-server-everything");
}

// Both are needed: the node program on the search path and the server script among the fixtures.
bool peersInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() && QFileInfo::exists(everythingServer());
}

// Every folder and file below `root` with the bytes of each file; folders map to nothing.
std::map<QString, std::optional<QByteArray>> snapshot(const QString &root)
{
    // The map sorts by relative path, so two snapshots compare equal whatever order the folders
    // were read in.
    std::map<QString, std::optional<QByteArray>> tree;
    // Hidden entries are included, so a hidden file left behind by a tool or by the undo would
    // show up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            // No value marks a folder, while an empty file has an empty byte array, so the two
            // cannot be confused.
            tree[relative] = std::nullopt;
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree[relative] = file.readAll();
        }
    }
    return tree;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first, as opening a file for writing does not.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

fakes::ScriptedToolCall scriptedCall(const std::string &id, const std::string &name, const nlohmann::json &arguments)
{
    // The arguments arrive in two pieces, as streamed tool calls do.
    const std::string text = arguments.dump();
    // For {"message":"hello mcp"}, 23 characters long, half is 11: the first piece is {"message":
    // and the second is "hello mcp"}. Joined they give the text again, also for an odd length.
    const size_t half = text.size() / 2;
    return fakes::ScriptedToolCall{ id, name, { text.substr(0, half), text.substr(half) } };
}

// Turns the parts into short strings so that one comparison covers their kind and order. Results
// carry the call ID and outcome, for example result:call_w:success, which ties each one to its
// call.
QStringList kindsAndNames(const QList<MessagePart> &parts)
{
    QStringList list;
    for (const MessagePart &part : parts) {
        if (const ToolCallPart *call = part.toolCall())
            list << QStringLiteral("call:") + call->name;
        else if (const ToolResultPart *result = part.toolResult())
            list << QStringLiteral("result:") + result->callID + QLatin1Char(':') + rawValue(result->outcome);
        else if (const QString *text = part.text())
            list << QStringLiteral("text:") + *text;
        else
            list << QStringLiteral("reasoning");
    }
    return list;
}

const QByteArray mainSource = "int main(void)\n{\n    return 0;\n}\n";

} // namespace

// One code-mode reply from start to end on real parts: the tool set, the runner, the provider
// client against a loopback provider, the file tools with their journal, the shell, an MCP
// server from npm, the permission broker and a store file; then the reply is undone.
class AgentTurnEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // The order of the stages matters: snapshot, turn, reopened store, journal, undo. The undo
    // comes last because it takes away the changes the earlier checks look at.
    void codeTurnWithPromptsAndUndo()
    {
        if (!peersInstalled())
            QSKIP("Node or the npm fixtures are missing; run tools/test to install them");

        MemorySecretBackend keychain;
        // Keeps the test off the user's real keychain. The pointer is reset at the end, before the
        // local backend is destroyed.
        KeychainStore::setBackend(&keychain);
        const MCPServerConfig everything = [] {
            MCPServerConfig config;
            config.id = QUuid::createUuid();
            // This name becomes the middle part of the tool name the model calls,
            // mcp__Everything__echo.
            config.name = QStringLiteral("Everything");
            config.command = everythingServer();
            return config;
        }();
        // Saved before the manager is created and long before the runner asks it to start its
        // servers.
        mcpstore::saveServerConfigs({ everything });
        MCPManager manager;

        // The project, as the user left it.
        QTemporaryDir projectDir;
        // Symbolic links are resolved, since a temporary folder can lie behind one; the test then
        // uses one spelling of the path throughout.
        const QString project = QFileInfo(projectDir.path()).canonicalFilePath();
        writeFile(project + QStringLiteral("/src/main.c"), mainSource);
        writeFile(project + QStringLiteral("/README.md"), "# Demo\n");
        // Holds README.md, src and src/main.c. There is no notes folder yet, so the undo has to
        // remove it again.
        const auto before = snapshot(project);

        // The model's three steps.
        fakes::FakeHttpServer server;
        fakes::ChatScript first;
        first.text = { "Writing the notes ", "and fixing main." };
        // Two calls in one step: a new file in a new folder, and a change to an existing file. The
        // undo thus has to handle both deleting and restoring.
        first.toolCalls = { scriptedCall("call_w", "write", { { "path", "notes/todo.txt" }, { "content", "ship it\n" } }),
                            scriptedCall("call_e", "edit",
                                         { { "path", "src/main.c" }, { "old_string", "return 0;" },
                                           { "new_string", "return 42;" } }) };
        first.finishReason = "tool_calls";
        fakes::ChatScript second;
        // The shell reads the file edited in the step before, which shows that the edit was on
        // disk by then.
        second.toolCalls = { scriptedCall("call_s", "shell", { { "command", "cat src/main.c" } }),
                             scriptedCall("call_m", "mcp__Everything__echo", { { "message", "hello mcp" } }) };
        second.finishReason = "tool_calls";
        fakes::ChatScript third;
        third.text = { "All ", "done." };
        // Queued in the order of the runner's requests. The third script has no tool calls, so no
        // fourth request follows.
        for (const fakes::ChatScript &script : { first, second, third })
            server.enqueue("POST", "/v1/chat/completions", fakes::ProviderFake::chatCompletionsStream(script));

        // A conversation with one question and the empty reply, in a store file.
        QTemporaryDir storeDir;
        const QString storePath = storeDir.filePath(QStringLiteral("default.store"));
        // Kept outside the block, because the record pointers are not valid after the container
        // closes; the reopened store is searched by these IDs.
        QUuid conversationID;
        QUuid responseID;
        {
            std::shared_ptr<ModelContainer> container = ModelContainer::open(storePath, storeSchema());
            std::shared_ptr<ModelContext> context = container->mainContext();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            auto *conversation = context->insert(std::make_unique<ConversationRecord>(
                QUuid::createUuid(), QStringLiteral("Fix main"), std::nullopt, QStringLiteral("gpt-test"),
                QStringLiteral("medium"), QString(), now, now));
            conversationID = conversation->id();
            auto *question = context->insert(std::make_unique<MessageRecord>(
                QUuid::createUuid(), MessageRole::user, QStringLiteral("Fix main and note it."), now, false,
                conversation));
            // The empty reply that the runner fills in, dated one millisecond after the question
            // so the two have distinct times in the right order.
            auto *response = context->insert(std::make_unique<MessageRecord>(
                QUuid::createUuid(), MessageRole::assistant, QString(), now.addMSecs(1), false, conversation));
            responseID = response->id();
            QVERIFY(context->save());

            // Not inserted into the store: this pointer owns the record, and the configuration
            // only borrows it for the run.
            auto provider = std::make_unique<ProviderRecord>(
                QUuid::createUuid(), QStringLiteral("Loopback"), ProviderKind::openAI, ProviderCategory::chat,
                server.baseUrl() + QStringLiteral("/v1"), QList<ModelOption>(), true, QString(), now);

            AgentToolSetSources sources = AgentToolSetSources::application();
            // Skills on the machine would otherwise add a "skill" tool to the offered list checked
            // below.
            sources.hasEnabledSkills = [] { return false; };
            // Supplies the two tools directly, so this test does not need the process-wide MCP
            // supply that other tests install.
            sources.mcpAdministrationTools = [] {
                return QList<AgentToolPtr>{ std::make_shared<MCPAddTool>(), std::make_shared<MCPRemoveTool>() };
            };
            const QList<AgentToolPtr> tools =
                makeAgentTools(AgentPermissionMode::manual, context.get(), project, true, sources);

            AgentRunner::Configuration configuration;
            configuration.provider = provider.get();
            configuration.apiKey = QStringLiteral("sk-test");
            configuration.modelID = QStringLiteral("gpt-test");
            configuration.mode = AgentPermissionMode::manual;
            configuration.workspace = project;
            configuration.isCodeMode = true;

            // The permission bar: each prompt answered once, as the user would, through the broker.
            PermissionCenter permissions;
            QStringList asked;
            connect(&permissions, &PermissionCenter::pendingRequestChanged, this, [&](const QUuid &id) {
                // The signal can also arrive when nothing is pending, so the request is looked up
                // and an empty result is ignored.
                const std::optional<PermissionRequest> request = permissions.pendingRequest(id);
                if (!request)
                    return;
                asked << request->toolName;
                const QString requestID = request->id.toString(QUuid::WithoutBraces);
                // The answer is given from the event loop, after the signal has returned, so the
                // broker is not called back in the middle of announcing the request. The ID is
                // copied because the request is a local object of this handler.
                QTimer::singleShot(0, &permissions, [&permissions, requestID] {
                    permissions.replyTo(requestID, QStringLiteral("once"));
                });
            });

            AgentRunner::Services services;
            // Starts the configured servers on demand and hands their tools to the runner, in
            // addition to the list passed to it directly.
            services.mcpTools = [&manager](CancelToken) { return manager.ensureStarted(); };
            services.permissions = &permissions;
            services.isBuiltInProvider = [](const QUuid &) { return false; };

            AgentRunner runner(configuration, conversation, conversationID, { question }, response, context, tools,
                               [] {}, services);
            auto run = runner.run();
            await(run, 60000);

            // One prompt for each of the four calls, in call order; answering "once" for write
            // does not cover the edit after it.
            QCOMPARE(asked, QStringList({ "write", "edit", "shell", "mcp__Everything__echo" }));

            // What the model was offered and sent back.
            const std::vector<fakes::FakeRequest> requests = server.requests();
            QCOMPARE(requests.size(), size_t(3));
            QStringList offered;
            const nlohmann::json firstBody = requests[0].json();
            for (const nlohmann::json &tool : firstBody["tools"])
                offered << QString::fromStdString(tool["function"]["name"].get<std::string>());
            // The first 14 are the application's own tools: 2 base, 8 code and 4 administration.
            // The server's tools are not listed in full; finding echo among the offered names is
            // enough.
            QCOMPARE(offered.mid(0, 14),
                     QStringList({ "webfetch", "todowrite", "read", "list", "glob", "grep", "write", "edit", "shell",
                                   "task", "mcp_add", "mcp_remove", "skill_install", "skill_remove" }));
            QVERIFY(offered.contains("mcp__Everything__echo"));
            // The third request repeats the conversation so far, so the results of the second step
            // must be in it.
            const std::string last = requests[2].json()["messages"].dump();
            QVERIFY(last.find("Echo: hello mcp") != std::string::npos);
            QVERIFY(last.find("return 42;") != std::string::npos);

            manager.stopAll(0.5);
        }

        // The reply as the store file holds it.
        {
            // The first container has gone out of scope, so what is read here comes from the file
            // and not from objects still in memory.
            std::shared_ptr<ModelContainer> container = ModelContainer::open(storePath, storeSchema());
            std::shared_ptr<ModelContext> context = container->mainContext();
            MessageRecord *response = context->find<MessageRecord>(responseID);
            QVERIFY(response);
            QVERIFY(response->partsData());
            const QList<MessagePart> parts = decodeMessageParts(*response->partsData());
            // Within a step the calls come first and then their results. The second step had no
            // text, so no text part stands between result:call_e and call:shell.
            QCOMPARE(kindsAndNames(parts),
                     QStringList({ "text:Writing the notes and fixing main.", "call:write", "call:edit",
                                   "result:call_w:success", "result:call_e:success", "call:shell",
                                   "call:mcp__Everything__echo", "result:call_s:success", "result:call_m:success",
                                   "text:All done." }));
            // Index 7 is the shell's result, that is the output of cat after the edit, and index 8
            // is the echo.
            QVERIFY(parts[7].toolResult()->output.contains(QStringLiteral("return 42;")));
            QCOMPARE(parts[8].toolResult()->output, QStringLiteral("Echo: hello mcp"));
            // The results of write and edit, at indexes 3 and 4, show added lines with a leading
            // plus sign.
            QVERIFY(parts[3].toolResult()->output.contains(QStringLiteral("+ship it")));
            QVERIFY(parts[4].toolResult()->output.contains(QStringLiteral("+    return 42;")));
            QVERIFY(response->content().contains(QStringLiteral("All done.")));
        }

        // The project changed as the calls said, and the journal holds both files.
        QFile edited(project + QStringLiteral("/src/main.c"));
        QVERIFY(edited.open(QIODevice::ReadOnly));
        QCOMPARE(edited.readAll(), QByteArray("int main(void)\n{\n    return 42;\n}\n"));
        // The journal is kept under the reply's ID, the same ID the undo uses.
        const std::optional<std::vector<FileChangeStore::Entry>> entries = FileChangeStore::entries(responseID);
        QVERIFY(entries);
        QStringList journalled;
        for (const FileChangeStore::Entry &entry : *entries)
            journalled << QFileInfo(entry.path).fileName();
        // Sorted so that the check does not depend on the order of the journal.
        journalled.sort();
        QCOMPARE(journalled, QStringList({ "main.c", "todo.txt" }));

        // Undoing the reply puts the project back byte for byte, folders included.
        const FileChangeStore::RevertResult undone = FileChangeStore::revert(responseID);
        QVERIFY2(undone.failed.isEmpty(), qPrintable(undone.failed.join(QLatin1Char('\n'))));
        QCOMPARE(undone.reverted, 2);
        // Folders are keys of the snapshot too, so an empty notes folder left behind would make
        // this fail.
        QVERIFY(snapshot(project) == before);

        KeychainStore::setBackend(nullptr);
    }
};

HALVERN_TEST(AgentTurnEndToEndTest)

#include "AgentTurnEndToEndTest.moc"
