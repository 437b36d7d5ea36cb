/*
 * Runs the agent turn loop end to end and checks what it leaves behind. A test scripts the model's
 * steps in chat.model->steps, sets up fake tools, permission replies, clock or cancel token, and
 * calls runTurn, whose empty exception pointer means the turn ended normally. The outcome is then
 * read from several sides: requests the model received, calls the tools counted, parts the runner
 * committed, and fields of the response record. Request counts matter as much as content, since
 * they show whether a tool outcome was sent back to the model or ended the turn. Slots ending in
 * _data supply the rows for the slot of the same name.
 */
#include "RunnerFixture.h"
#include "TestRegistry.h"

#include "model/parts/LiveMessageParts.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

using Outcome = ToolResultPart::Outcome;

// Keeps the order of the parts, so tests can match results to calls by index. The results are
// copied out, so the returned list does not depend on the part list it was read from.
QList<ToolResultPart> resultsIn(const QList<MessagePart> &parts)
{
    QList<ToolResultPart> out;
    for (const MessagePart &part : parts) {
        if (const ToolResultPart *r = part.toolResult())
            out.append(*r);
    }
    return out;
}

// E cannot be deduced from the argument, so callers name it. Types derived from E match as well,
// because the handler catches by const reference.
template<typename E>
bool failedWith(const std::exception_ptr &failure)
{
    // A turn that ended without an exception counts as not failed with E. The check must come
    // first, since rethrowing a null exception_ptr is undefined behaviour.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const E &) {
        return true;
    } catch (...) {
        // An exception of another type yields false here, so the caller's QVERIFY reports it
        // instead of the exception leaving the test slot.
        return false;
    }
}

// With the default access of none a tool runs without a prompt, as the "read" calls do in the
// reject test. Tests that need a prompt pass execute.
std::shared_ptr<FakeTool> fakeTool(const QString &name, AgentToolAccess access = AgentToolAccess::none)
{
    return std::make_shared<FakeTool>(name, access);
}

} // namespace

// One agent turn against a scripted model, fake tools and a real store.
class AgentRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void textOnlyTurnIsOneRequest()
    {
        RunnerChat chat;
        // The fields of a step are, in order: the partial updates streamed first, the final parts,
        // the token usage, an optional failure text, the hang flag and the request ID.
        chat.model->steps = {RunnerStep{{{MessagePart(QStringLiteral("Hi"))}},
                                        {MessagePart(QStringLiteral("  Hi there. "))},
                                        AIService::TokenUsage(120, 7),
                                        std::nullopt,
                                        false,
                                        {}}};
        auto echo = fakeTool(QStringLiteral("read"));
        QVERIFY(!chat.runTurn({echo}));
        QCOMPARE(chat.model->requests.size(), 1);
        const RunnerModel::Request &request = chat.model->requests.first();
        // The request already includes the reply being written, as an assistant message that is
        // still empty.
        QCOMPARE(request.messages, (QStringList{QStringLiteral("user:Hello"), QStringLiteral("assistant:")}));
        QCOMPARE(request.tools, QStringList{QStringLiteral("read")});
        QCOMPARE(request.systemPrompt, QStringLiteral("Be brief."));
        // The streamed part was "Hi" and the final one "  Hi there. ": content takes the final
        // text with the outer spaces trimmed.
        QCOMPARE(chat.response->content(), QStringLiteral("Hi there."));
        QVERIFY(!chat.response->partsData()); // text alone lives in content
        QCOMPARE(chat.response->contextTokens(), std::optional<qint64>(120));
        QCOMPARE(chat.response->outputTokens(), std::optional<qint64>(7));
        QVERIFY(!chat.response->hasUnsavedChanges());
        QVERIFY(!chat.response->isError());
        // The box with the live parts exists while a reply streams, so finding none here shows
        // that the runner removed it at the end of the turn.
        QVERIFY(!LiveMessageParts::box(chat.response->id()));
        // Only a lower bound is checked, so publishing more often does not break the test.
        QVERIFY(chat.updates >= 2);
    }

    // Follows one tool call through the whole loop: model to tool, result back to the model, then
    // parts, text and token counts into the record and the file.
    void toolRoundTripRecordsPartsAndContext()
    {
        QTemporaryDir dir;
        RunnerChat chat(dir.filePath(QStringLiteral("store.sqlite")));
        chat.configuration.workspace = dir.path();
        const ReasoningPart thought{QStringLiteral("thinking"), QStringLiteral("sig"), std::nullopt};
        // The two steps report different usage, so a test failure can tell the latest value from a
        // sum.
        chat.model->steps = {
            RunnerStep{{}, {MessagePart(thought), MessagePart(QStringLiteral("Looking.")),
                            toolCall(QStringLiteral("c1"), QStringLiteral("read"), QStringLiteral("{\"path\":\"a\"}"))},
                       AIService::TokenUsage(100, 10), std::nullopt, false, {}},
            RunnerStep{{}, {MessagePart(QStringLiteral("Done."))}, AIService::TokenUsage(150, 5), std::nullopt, false, {}},
        };
        auto read = fakeTool(QStringLiteral("read"));
        read->output = QStringLiteral("file body");
        QVERIFY(!chat.runTurn({read}));

        QCOMPARE(chat.model->requests.size(), 2);
        // The second request carries the reply so far: reasoning, text, call and result.
        QCOMPARE(chat.model->requests[1].lastParts.size(), 4);
        QCOMPARE(read->calls, 1);
        QCOMPARE(read->receivedArguments.first()["path"], "a");
        const AgentToolContext &context = read->receivedContexts.first();
        QCOMPARE(context.conversationID, chat.conversation->id());
        QCOMPARE(context.responseMessageID, std::optional<QUuid>(chat.response->id()));
        QCOMPARE(context.workspace, std::optional<QString>(dir.path()));
        // Guards the dereferences below, since context.model may be empty.
        QVERIFY(context.model);
        QCOMPARE(context.model->modelID, QStringLiteral("model-x"));
        QCOMPARE(context.model->apiKey, QStringLiteral("sk-test"));
        QCOMPARE(context.model->reasoning, ReasoningLevel::high);
        QCOMPARE(context.modelContext.data(), chat.context.get());

        // The result sits directly after its call, ahead of the next step's text. This same list
        // is compared with the committed parts and later with the decoded file.
        const QList<MessagePart> expected = {
            MessagePart(thought), MessagePart(QStringLiteral("Looking.")),
            toolCall(QStringLiteral("c1"), QStringLiteral("read"), QStringLiteral("{\"path\":\"a\"}")),
            MessagePart(ToolResultPart{QStringLiteral("c1"), QStringLiteral("file body"), Outcome::success}),
            MessagePart(QStringLiteral("Done."))};
        QCOMPARE(chat.runner->committed(), expected);
        // Text from separate steps is joined with a blank line. Reasoning, calls and results stay
        // out of content.
        QCOMPARE(chat.response->content(), QStringLiteral("Looking.\n\nDone."));
        // Context size is that of the last request, 150, while input and output add up over the
        // turn: 100 + 150 = 250 and 10 + 5 = 15.
        QCOMPARE(chat.response->contextTokens(), std::optional<qint64>(150));
        QCOMPARE(chat.response->inputTokens(), std::optional<qint64>(250));
        QCOMPARE(chat.response->outputTokens(), std::optional<qint64>(15));

        // What reached the file is the full reply.
        const QUuid id = chat.response->id();
        // The ID and path are copied out, then the runner is dropped before the file is opened a
        // second time. The new container loads its own record, so the checks below do not rest on
        // the object the turn wrote to.
        const QString path = chat.container->path();
        chat.runner.reset();
        auto reopened = ModelContainer::open(path, storeSchema());
        MessageRecord *stored = reopened->mainContext()->find<MessageRecord>(id);
        QVERIFY(stored);
        QCOMPARE(decodeMessageParts(*stored->partsData()), expected);
        QCOMPARE(stored->content(), QStringLiteral("Looking.\n\nDone."));
    }

    // Arguments and failures of tools become results the model reads; the turn goes on.
    void badInputBecomesResults_data()
    {
        // Enum values travel through the table as int and are cast back in the test. "runs" is how
        // often the tool itself must have been started: 0 where the call is turned away
        // beforehand.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("runs");
        const int reply = int(FakeTool::Behaviour::reply);
        // "[1]" and "5" parse as JSON values but are not objects, and they get the same message as
        // broken text. The message repeats the raw input so the model can see what it sent.
        QTest::newRow("array") << "tool" << "[1]" << reply << "Arguments are not valid JSON: [1]" << int(Outcome::error) << 0;
        QTest::newRow("number") << "tool" << "5" << reply << "Arguments are not valid JSON: 5" << int(Outcome::error) << 0;
        QTest::newRow("broken") << "tool" << "{\"a\":" << reply << "Arguments are not valid JSON: {\"a\":" << int(Outcome::error) << 0;
        // Input of nothing but spaces counts as a call without arguments, not as broken JSON, so
        // the tool runs.
        QTest::newRow("blank runs with no arguments") << "tool" << "  " << reply << "ok" << int(Outcome::success) << 1;
        QTest::newRow("unknown tool") << "write" << "{}" << reply << "Unknown tool \"write\"." << int(Outcome::error) << 0;
        // Tool names are matched by exact case: "Tool" does not find "tool".
        QTest::newRow("name case differs") << "Tool" << "{}" << reply << "Unknown tool \"Tool\"." << int(Outcome::error) << 0;
        QTest::newRow("tool error") << "tool" << "{}" << int(FakeTool::Behaviour::toolError) << "Error: boom" << int(Outcome::error) << 1;
        QTest::newRow("std exception") << "tool" << "{}" << int(FakeTool::Behaviour::stdError) << "Error: boom" << int(Outcome::error) << 1;
        // This throw gives the runner no message to pass on, so the result carries a general text
        // after the same "Error: " prefix.
        QTest::newRow("foreign throw") << "tool" << "{}" << int(FakeTool::Behaviour::foreignThrow)
                                       << "Error: An unknown error occurred." << int(Outcome::error) << 1;
        // The expected text comes from NetworkError itself, so it follows the wording of that
        // class. The + binds tighter than <<, so the two halves are joined before they enter the
        // row.
        QTest::newRow("network timeout") << "tool" << "{}" << int(FakeTool::Behaviour::timeout)
                                         << QStringLiteral("Error: ")
                + NetworkError(NetworkError::Kind::timeout, QNetworkReply::TimeoutError).localizedDescription()
                                         << int(Outcome::error) << 1;
    }
    void badInputBecomesResults()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(int, behaviour);
        QFETCH(QString, output);
        QFETCH(int, outcome);
        QFETCH(int, runs);
        RunnerChat chat;
        // The second step is reached only if the turn goes on after the bad call, which the
        // request count of 2 confirms.
        chat.model->steps = {RunnerStep{{}, {toolCall(QStringLiteral("c1"), name, input)}, {}, {}, false, {}},
                             RunnerStep{{}, {MessagePart(QStringLiteral("fine"))}, {}, {}, false, {}}};
        auto tool = fakeTool(QStringLiteral("tool"));
        tool->behaviour = FakeTool::Behaviour(behaviour);
        // For the throwing behaviours output serves as the error text, hence "Error: boom" in the
        // table. A tool that replies returns "ok" instead.
        tool->output = QStringLiteral("boom");
        if (tool->behaviour == FakeTool::Behaviour::reply)
            tool->output = QStringLiteral("ok");
        QVERIFY(!chat.runTurn({tool}));
        QCOMPARE(tool->calls, runs);
        QCOMPARE(chat.model->requests.size(), 2);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().output, output);
        QCOMPARE(int(results.first().outcome), outcome);
    }

    // A request cancelled underneath a tool ends the turn instead of becoming a result.
    void urlCancelledToolEndsTheTurn()
    {
        RunnerChat chat;
        chat.model->steps = {RunnerStep{{}, {toolCall(QStringLiteral("c1"), QStringLiteral("webfetch"))}, {}, {}, false, {}}};
        auto fetch = fakeTool(QStringLiteral("webfetch"));
        // A NetworkError as in the timeout row above, but a cancelled one: it leaves runTurn as a
        // failure instead of turning into text for the model.
        fetch->behaviour = FakeTool::Behaviour::urlCancelled;
        const std::exception_ptr failure = chat.runTurn({fetch});
        QVERIFY(failedWith<NetworkError>(failure));
        QCOMPARE(chat.model->requests.size(), 1);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), 1);
        // The call still gets a result although the turn failed, so no call is left open. It is
        // marked interrupted even though this test cancels no token.
        QCOMPARE(results.first().output, QStringLiteral("Stopped by the user."));
        QCOMPARE(results.first().outcome, Outcome::interrupted);
    }

    // A rejection is a normal end of the turn: runTurn reports no failure, yet the model gets no
    // second request.
    void rejectSkipsTheRestAndEndsTheTurn()
    {
        RunnerChat chat;
        chat.model->steps = {RunnerStep{{},
                                        {toolCall(QStringLiteral("c1"), QStringLiteral("read")),
                                         toolCall(QStringLiteral("c2"), QStringLiteral("run")),
                                         toolCall(QStringLiteral("c3"), QStringLiteral("read"))},
                                        {}, {}, false, {}}};
        // The first "read" runs without asking, so this reply goes to the prompt for "run". The
        // third call would not need a prompt either, but it is skipped because it comes after the
        // rejection.
        chat.permissions.replies = {PermissionReply::reject};
        auto read = fakeTool(QStringLiteral("read"));
        auto run = fakeTool(QStringLiteral("run"), AgentToolAccess::execute);
        QVERIFY(!chat.runTurn({read, run}));
        QCOMPARE(chat.model->requests.size(), 1);
        QCOMPARE(read->calls, 1);
        QCOMPARE(run->calls, 0);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[0], (ToolResultPart{QStringLiteral("c1"), QStringLiteral("ok"), Outcome::success}));
        QCOMPARE(results[1], (ToolResultPart{QStringLiteral("c2"), QStringLiteral("The user denied this tool call."),
                                             Outcome::denied}));
        QCOMPARE(results[2], (ToolResultPart{QStringLiteral("c3"),
                                             QStringLiteral("Skipped: the user denied an earlier tool call in this step."),
                                             Outcome::denied}));
        QVERIFY(!chat.response->hasUnsavedChanges());
        // Three calls and three results. Even the calls that did not run are stored with an
        // answer.
        QCOMPARE(decodeMessageParts(*chat.response->partsData()).size(), 6);
    }

    // Here the mode refuses the first command by itself, without a reply from the user, and the
    // effect is the same as a rejection: later calls of the step are skipped and the turn ends
    // without a failure.
    void planRefusalEndsTheTurnLikeAReject()
    {
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode::plan;
        chat.model->steps = {RunnerStep{{},
                                        {toolCall(QStringLiteral("c1"), QStringLiteral("shell"), QStringLiteral("{\"command\":\"rm x\"}")),
                                         toolCall(QStringLiteral("c2"), QStringLiteral("shell"), QStringLiteral("{\"command\":\"ls\"}"))},
                                        {}, {}, false, {}}};
        auto shell = fakeTool(QStringLiteral("shell"), AgentToolAccess::execute);
        QVERIFY(!chat.runTurn({shell}));
        QCOMPARE(chat.model->requests.size(), 1);
        QCOMPARE(shell->calls, 0);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].outcome, Outcome::denied);
        // Only the start of the text is compared, which leaves the rest of the wording free. The
        // "ls" call gets the "Skipped:" text because it follows a refused call, not because of its
        // own command.
        QVERIFY(results[0].output.startsWith(QStringLiteral("Plan mode only allows read-only commands")));
        QCOMPARE(results[1].outcome, Outcome::denied);
        QVERIFY(results[1].output.startsWith(QStringLiteral("Skipped:")));
    }

    void stepLimitAfterRecordingTheHundredthStep()
    {
        RunnerChat chat;
        // One scripted step serves all hundred requests: the model repeats it once the script has
        // run out. Each round therefore asks for the tool again and the turn cannot end by itself.
        chat.model->steps = {RunnerStep{{}, {toolCall(QStringLiteral("c"), QStringLiteral("read"))}, {}, {}, false, {}}};
        auto read = fakeTool(QStringLiteral("read"));
        const std::exception_ptr failure = chat.runTurn({read});
        QCOMPARE(chat.model->requests.size(), 100);
        // The hundredth step still runs its tool and records the result. The limit strikes before
        // a request 101, not in the middle of a step.
        QCOMPARE(read->calls, 100);
        QCOMPARE(resultsIn(chat.runner->committed()).size(), 100);
        QVERIFY(failedWith<AgentStepLimitError>(failure));
        // failedWith only tells the type, so the exception is thrown again to read its fields.
        try {
            std::rethrow_exception(failure);
        } catch (const AgentStepLimitError &error) {
            QCOMPARE(error.limit, 100);
            QVERIFY(error.localizedDescription().contains(QStringLiteral("100")));
            // A missing translation would show the bare key, which this comparison catches.
            QVERIFY(error.localizedDescription() != QStringLiteral("agent.error.stepLimit"));
        }
        // Every call has its own result: none is marked stopped.
        for (const ToolResultPart &result : resultsIn(chat.runner->committed()))
            QCOMPARE(result.outcome, Outcome::success);
        QVERIFY(!LiveMessageParts::box(chat.response->id()));
    }

    void consecutiveMediaCallsRunTogether_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("maxRunning");
        // Only neighbouring media calls form a group. Three in a row peak at 3, a shell call in
        // between brings the peak down to 1, and two pairs around a shell call reach 2, not 4.
        QTest::newRow("three media") << QStringList{"image", "video", "image"} << 3;
        QTest::newRow("media, shell, media") << QStringList{"image", "shell", "video"} << 1;
        QTest::newRow("shell between pairs") << QStringList{"image", "video", "shell", "image", "video"} << 2;
    }
    void consecutiveMediaCallsRunTogether()
    {
        QFETCH(QStringList, names);
        QFETCH(int, maxRunning);
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode::fullTrust;
        QList<MessagePart> calls;
        // The IDs count up from c0, so the position of each result can be checked against its call
        // even where a tool name occurs twice.
        for (int i = 0; i < names.size(); ++i)
            calls.append(toolCall(QStringLiteral("c%1").arg(i), names[i]));
        chat.model->steps = {RunnerStep{{}, calls, {}, {}, false, {}},
                             RunnerStep{{}, {MessagePart(QStringLiteral("done"))}, {}, {}, false, {}}};
        // Both counters are shared because the tools' callbacks and the pending timers hold on to
        // them beyond the line that creates them.
        auto running = std::make_shared<int>(0);
        auto peak = std::make_shared<int>(0);
        QList<AgentToolPtr> tools;
        for (const QString &name : {QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("shell")}) {
            auto tool = fakeTool(name, name == QLatin1String("shell") ? AgentToolAccess::execute : AgentToolAccess::media);
            tool->behaviour = FakeTool::Behaviour::sleep;
            tool->output = name;
            // The count falls 25 ms after a start and not at the tool's actual end. The sleep has
            // to last at least that long, or calls that run one after another would be counted as
            // overlapping.
            tool->onRun = [running, peak] {
                ++*running;
                *peak = std::max(*peak, *running);
                QTimer::singleShot(25, [running] { --*running; });
            };
            tools.append(tool);
        }
        QVERIFY(!chat.runTurn(tools));
        QCOMPARE(*peak, maxRunning);
        // Results are recorded in call order whatever order the calls finished in.
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(results[i].callID, QStringLiteral("c%1").arg(i));
            QCOMPARE(results[i].output, names[i]);
        }
    }

    // A failure that escapes one call of a media group stops its partners and ends the turn.
    void failingMediaCallStopsItsGroup()
    {
        // The hanging call comes first and the failing one second, so the test also shows that a
        // failure reaches a partner with an earlier place in the group. Without that stop the turn
        // would not end.
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode::fullTrust;
        chat.model->steps = {RunnerStep{{},
                                        {toolCall(QStringLiteral("c1"), QStringLiteral("video")),
                                         toolCall(QStringLiteral("c2"), QStringLiteral("image"))},
                                        {}, {}, false, {}}};
        auto video = fakeTool(QStringLiteral("video"), AgentToolAccess::media);
        video->behaviour = FakeTool::Behaviour::hang; // ends only when its group is stopped
        auto image = fakeTool(QStringLiteral("image"), AgentToolAccess::media);
        image->behaviour = FakeTool::Behaviour::urlCancelled;
        const std::exception_ptr failure = chat.runTurn({video, image});
        QVERIFY(failedWith<NetworkError>(failure));
        QCOMPARE(video->calls, 1);
        QCOMPARE(video->running, 0); // stopped before the turn ended
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        // Both calls are answered as interrupted, the one that failed as well as the one that was
        // stopped.
        QCOMPARE(results.size(), 2);
        for (const ToolResultPart &result : results)
            QCOMPARE(result.outcome, Outcome::interrupted);
    }

    void cancelWhileStreamingKeepsTextAndReasoning()
    {
        RunnerChat chat;
        const ReasoningPart thought{QStringLiteral("hmm"), std::nullopt, std::nullopt};
        // The call's arguments break off in the middle of the JSON. Such a call cannot be run or
        // answered, so it is missing from the kept parts, while text and reasoning stay as
        // streamed.
        const QList<MessagePart> partial = {MessagePart(thought), MessagePart(QStringLiteral("Half a sen")),
                                            toolCall(QStringLiteral("c9"), QStringLiteral("read"), QStringLiteral("{\"pa"))};
        RunnerStep step;
        step.partials = {partial};
        // The step does not finish by itself, so the turn ends through the token and the partial
        // parts are what remains to be kept.
        step.hang = true;
        chat.model->steps = {step};
        CancelToken token;
        // The cancel comes from a timer 5 ms later, so the callback has returned and the runner is
        // waiting when it arrives. Copies of a token share their state: cancelling this one stops
        // the turn that was given the other.
        chat.model->afterPartial = [token](int, int) { QTimer::singleShot(5, [token] { token.cancel(); }); };
        const std::exception_ptr failure = chat.runTurn({fakeTool(QStringLiteral("read"))}, token);
        QVERIFY(failedWith<Cancelled>(failure));
        const QList<MessagePart> kept = {MessagePart(thought), MessagePart(QStringLiteral("Half a sen"))};
        QCOMPARE(chat.runner->committed(), kept);
        QCOMPARE(chat.response->content(), QStringLiteral("Half a sen"));
        QCOMPARE(decodeMessageParts(*chat.response->partsData()), kept);
        QVERIFY(!chat.response->hasUnsavedChanges());
        QVERIFY(!LiveMessageParts::box(chat.response->id()));
    }

    // A failing provider loses no text that was already shown. With text as the sole part, the
    // record needs no parts data, just as after a normal turn.
    void providerErrorKeepsStreamedText()
    {
        RunnerChat chat;
        RunnerStep step;
        step.partials = {{MessagePart(QStringLiteral("Partial answer"))}};
        step.failure = QStringLiteral("overloaded");
        chat.model->steps = {step};
        const std::exception_ptr failure = chat.runTurn({});
        QVERIFY(failedWith<APIError>(failure));
        QCOMPARE(chat.response->content(), QStringLiteral("Partial answer"));
        QVERIFY(!chat.response->partsData());
        QVERIFY(!chat.response->hasUnsavedChanges());
        QVERIFY(!LiveMessageParts::box(chat.response->id()));
    }

    // Stopping during a tool marks that call and the later ones of its step; earlier results stay.
    void cancelWhileAToolRunsInterruptsOpenCalls()
    {
        // One call is finished, one is running and one has not started when the cancel comes. The
        // bypass mode lets "slow" run without waiting for a prompt.
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode::bypass;
        chat.model->steps = {RunnerStep{{},
                                        {toolCall(QStringLiteral("c1"), QStringLiteral("read")),
                                         toolCall(QStringLiteral("c2"), QStringLiteral("slow")),
                                         toolCall(QStringLiteral("c3"), QStringLiteral("read"))},
                                        {}, {}, false, {}}};
        auto read = fakeTool(QStringLiteral("read"));
        auto slow = fakeTool(QStringLiteral("slow"), AgentToolAccess::execute);
        slow->behaviour = FakeTool::Behaviour::hang;
        CancelToken token;
        slow->onRun = [token] { QTimer::singleShot(5, [token] { token.cancel(); }); };
        const std::exception_ptr failure = chat.runTurn({read, slow}, token);
        QVERIFY(failedWith<Cancelled>(failure));
        // "read" ran for c1 alone, so the interrupted result of c3 belongs to a call that was not
        // started.
        QCOMPARE(read->calls, 1);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[0], (ToolResultPart{QStringLiteral("c1"), QStringLiteral("ok"), Outcome::success}));
        QCOMPARE(results[1], (ToolResultPart{QStringLiteral("c2"), QStringLiteral("Stopped by the user."), Outcome::interrupted}));
        QCOMPARE(results[2], (ToolResultPart{QStringLiteral("c3"), QStringLiteral("Stopped by the user."), Outcome::interrupted}));
        // The record holds the same results as the runner, so the marks for interrupted calls were
        // stored and not just kept in memory.
        QCOMPARE(resultsIn(decodeMessageParts(*chat.response->partsData())), results);
        QCOMPARE(chat.model->requests.size(), 1);
    }

    // The prompt gets no scripted reply and waits until the token is cancelled. The tool must not
    // run, and its call is answered as stopped, not as denied.
    void cancelWhileAPromptWaits()
    {
        RunnerChat chat;
        chat.model->steps = {RunnerStep{{}, {toolCall(QStringLiteral("c1"), QStringLiteral("run"))}, {}, {}, false, {}}};
        CancelToken token;
        chat.permissions.onAsk = [token](const PermissionRequest &) { QTimer::singleShot(5, [token] { token.cancel(); }); };
        auto run = fakeTool(QStringLiteral("run"), AgentToolAccess::execute);
        const std::exception_ptr failure = chat.runTurn({run}, token);
        QVERIFY(failedWith<Cancelled>(failure));
        QCOMPARE(run->calls, 0);
        QCOMPARE(chat.permissions.asked.size(), 1);
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results, (QList<ToolResultPart>{{QStringLiteral("c1"), QStringLiteral("Stopped by the user."), Outcome::interrupted}}));
        // The prompt may be withdrawn only after the turn has returned, so the check keeps the
        // event loop running until the request is gone.
        QTRY_VERIFY(!chat.permissions.center.pendingRequest(chat.conversation->id()));
    }

    // Streaming publishes every update but writes the store at most once a second.
    void streamingSavesAtMostOncePerSecond()
    {
        RunnerChat chat;
        ManualTime time(1'000'000);
        // Runner and model use the same manual clock, so the gaps between updates are exact and
        // the test does not wait in real time.
        chat.services.clock = &time;
        chat.model->time = &time;
        chat.model->partialGapMs = 400; // updates at 0, 400, 800, 1200, 1600 ms
        RunnerStep step;
        for (const char *text : {"a", "ab", "abc", "abcd", "abcde"})
            step.partials.append({MessagePart(QString::fromLatin1(text))});
        step.parts = {MessagePart(QStringLiteral("abcdef"))};
        chat.model->steps = {step};
        QList<bool> savedAfter;
        QList<QString> shown;
        MessageRecord *response = chat.response;
        // Runs after an update has been published, so an unchanged record at this point means the
        // update was also saved. The captures by reference hold because runTurn returns before the
        // locals go away.
        chat.model->afterPartial = [&](int, int) {
            savedAfter.append(!response->hasUnsavedChanges());
            shown.append(response->content());
            const std::shared_ptr<LivePartsBox> box = LiveMessageParts::box(response->id());
            QVERIFY(box);
        };
        QVERIFY(!chat.runTurn({}));
        // The first update at 0 ms is saved, 400 and 800 are too close to it, 1200 is more than a
        // second later and saved, and 1600 is only 400 ms after that. The last unsaved text is
        // written when the turn ends.
        QCOMPARE(savedAfter, (QList<bool>{true, false, false, true, false}));
        QCOMPARE(shown, (QStringList{"a", "ab", "abc", "abcd", "abcde"}));
        QVERIFY(!chat.response->hasUnsavedChanges());
        QCOMPARE(chat.response->content(), QStringLiteral("abcdef"));
    }

    // The collector gathers the IDs for each provider, but the record receives them only for the
    // built-in one. A failed turn stores them too, including the ID of the request that failed.
    void requestIDsStoredOnlyForTheBuiltInProvider_data()
    {
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<bool>("fails");
        QTest::newRow("built-in") << true << false;
        QTest::newRow("built-in, failed turn") << true << true;
        QTest::newRow("other provider") << false << false;
    }
    void requestIDsStoredOnlyForTheBuiltInProvider()
    {
        QFETCH(bool, builtIn);
        QFETCH(bool, fails);
        RunnerChat chat;
        const QUuid providerID = chat.provider->id();
        chat.services.isBuiltInProvider = [builtIn, providerID](const QUuid &id) { return builtIn && id == providerID; };
        RunnerStep first{{}, {toolCall(QStringLiteral("c1"), QStringLiteral("read"))}, {}, {}, false, QStringLiteral("req-1")};
        RunnerStep second{{}, {MessagePart(QStringLiteral("ok"))}, {}, {}, false, QStringLiteral("req-2")};
        if (fails)
            second.failure = QStringLiteral("down");
        chat.model->steps = {first, second};
        // A value from before the turn. Storing new request IDs must clear it, while a turn with
        // another provider has to leave it at 5.
        chat.response->setChargedQuota(5);
        const std::exception_ptr failure = chat.runTurn({fakeTool(QStringLiteral("read"))});
        QCOMPARE(bool(failure), fails);
        QCOMPARE(chat.runner->requestIDs()->collected(), (QStringList{"req-1", "req-2"}));
        if (builtIn) {
            QCOMPARE(chat.response->chargeRequestIDs(), (QStringList{"req-1", "req-2"}));
            QVERIFY(!chat.response->chargedQuota());
        } else {
            QVERIFY(!chat.response->chargeRequestIDsRaw());
            QCOMPARE(chat.response->chargedQuota(), std::optional<qint64>(5));
        }
    }

    void longOutputsAreCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("recorded");
        QTest::newRow("30,000 whole") << 30000 << 30000;
        // One character over the limit costs one character from the middle, and the marker is
        // added on top: 30,000 + 41 = 30,041. The recorded text is thus longer than the original
        // in this row.
        QTest::newRow("30,001 cut") << 30001 << 30000 + int(QStringLiteral("\n[truncated: 1 characters in the middle]\n").size());
    }
    void longOutputsAreCut()
    {
        QFETCH(int, length);
        QFETCH(int, recorded);
        RunnerChat chat;
        chat.model->steps = {RunnerStep{{}, {toolCall(QStringLiteral("c1"), QStringLiteral("read"))}, {}, {}, false, {}},
                             RunnerStep{{}, {MessagePart(QStringLiteral("ok"))}, {}, {}, false, {}}};
        auto read = fakeTool(QStringLiteral("read"));
        read->output = QString(length, u'x');
        QVERIFY(!chat.runTurn({read}));
        const QList<ToolResultPart> results = resultsIn(chat.runner->committed());
        QCOMPARE(results.first().output.size(), recorded);
    }

    // "Always" saves the call's rule once; never for the never key or a dangerous prompt.
    void alwaysSavesARuleOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("dangerous");
        QTest::addColumn<int>("rules");
        // The row decides only whether a rule is stored. The answer "always" still permits both
        // calls in each row, as the call count of 2 shows.
        QTest::newRow("plain key") << "k *" << false << 1;
        QTest::newRow("never key") << neverRuleKey() << false << 0;
        QTest::newRow("dangerous prompt") << "k *" << true << 0;
    }
    void alwaysSavesARuleOnce()
    {
        QFETCH(QString, key);
        QFETCH(bool, dangerous);
        QFETCH(int, rules);
        RunnerChat chat;
        // Two calls of the same tool with the same key, both asking and both answered with
        // "always". The second answer would add a duplicate if the rule were not compared with
        // those already saved.
        chat.model->steps = {RunnerStep{{},
                                        {toolCall(QStringLiteral("c1"), QStringLiteral("admin")),
                                         toolCall(QStringLiteral("c2"), QStringLiteral("admin"))},
                                        {}, {}, false, {}},
                             RunnerStep{{}, {MessagePart(QStringLiteral("ok"))}, {}, {}, false, {}}};
        chat.permissions.replies = {PermissionReply::always};
        auto admin = fakeTool(QStringLiteral("admin"), AgentToolAccess::execute);
        admin->key = key;
        admin->asksAlways = true; // asks even where a saved rule matches
        admin->dangerous = dangerous;
        QVERIFY(!chat.runTurn({admin}));
        QCOMPARE(admin->calls, 2);
        QCOMPARE(chat.permissions.asked.size(), 2);
        QCOMPARE(chat.conversation->permissionRules().size(), rules);
        // The guard is needed because first() must not be called on an empty list.
        if (rules)
            QCOMPARE(chat.conversation->permissionRules().first(), (PermissionRule{QStringLiteral("admin"), key}));
        // The rule has already reached the store by the end of the turn, so nothing on the
        // conversation is left to save.
        QVERIFY(!chat.conversation->hasUnsavedChanges());
    }

    void planModeLeavesMCPServersAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("tools");
        // Tools from the servers are listed after the ones passed to runTurn. In plan mode they
        // are not offered at all.
        QTest::newRow("manual") << int(AgentPermissionMode::manual) << QStringList{"read", "mcp__srv__echo"};
        QTest::newRow("plan") << int(AgentPermissionMode::plan) << QStringList{"read"};
    }
    void planModeLeavesMCPServersAlone()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, tools);
        RunnerChat chat;
        chat.configuration.mode = AgentPermissionMode(mode);
        auto starts = std::make_shared<int>(0);
        // Counts how often the runner asks for the server tools. The captures of a coroutine
        // lambda live in the lambda object and not in the coroutine frame, so that object must
        // outlive the task if a suspension is ever added.
        chat.services.mcpTools = [starts](CancelToken) -> QCoro::Task<QList<AgentToolPtr>> {
            ++*starts;
            co_return QList<AgentToolPtr>{std::make_shared<FakeTool>(QStringLiteral("mcp__srv__echo"), AgentToolAccess::execute)};
        };
        chat.model->steps = {RunnerStep{{}, {MessagePart(QStringLiteral("ok"))}, {}, {}, false, {}}};
        QVERIFY(!chat.runTurn({fakeTool(QStringLiteral("read"))}));
        // Plan mode must not even ask for the tools: leaving them out of the request afterwards
        // would give the right list but a count of 1.
        QCOMPARE(*starts, mode == int(AgentPermissionMode::plan) ? 0 : 1);
        QCOMPARE(chat.model->requests.first().tools, tools);
    }

    // A reply deleted while its turn runs is written no more; the run holds the store open
    // even when everyone else let go of it.
    void deletedReplyIsLeftAlone()
    {
        auto chat = std::make_unique<RunnerChat>();
        chat->model->steps = {RunnerStep{{}, {MessagePart(QStringLiteral("one")), toolCall(QStringLiteral("c1"), QStringLiteral("read"))},
                                         AIService::TokenUsage(10, 1), {}, false, {}},
                              RunnerStep{{{MessagePart(QStringLiteral("tw"))}}, {MessagePart(QStringLiteral("two"))},
                                         AIService::TokenUsage(20, 2), {}, false, QStringLiteral("req")}};
        // Request IDs would be stored for this provider, so their absence below is due to the
        // deletion.
        chat->services.isBuiltInProvider = [](const QUuid &) { return true; };
        // A QPointer turns null when its object is destroyed, which lets the test see exactly when
        // the store is released.
        QPointer<MessageRecord> response = chat->response;
        RunnerChat *raw = chat.get();
        auto read = fakeTool(QStringLiteral("read"));
        // Runs during the first step's tool call, when "one" and its usage are already in the
        // record. Removing the conversation takes its reply along, and the second step then runs
        // against a deleted record.
        read->onRun = [raw] {
            raw->context->remove(raw->conversation);
            QVERIFY(raw->context->save());
            // The screen goes away: only the run still holds the store.
            raw->context.reset();
            raw->container.reset();
        };
        QVERIFY(!raw->runTurn({read}));
        // The object is still alive though marked as deleted, because the runner keeps its context
        // and container. It shows the state of the first step: "one" and 10, not "two" and 20.
        QVERIFY(response);
        QVERIFY(response->isDeleted());
        QCOMPARE(response->content(), QStringLiteral("one"));
        QVERIFY(!response->chargeRequestIDsRaw());
        QCOMPARE(response->contextTokens(), std::optional<qint64>(10));
        QVERIFY(!LiveMessageParts::box(response->id()));
        raw->runner.reset(); // the last owner of the store lets go
        QVERIFY(!response);
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so the moc output has to be
// included here, after the full class definition.
HALVERN_TEST(AgentRunnerTest)
#include "AgentRunnerTest.moc"
