/*
 * Checks the rules and models behind a chat's activity rows: permission prompts, tool call cards,
 * groups of calls, and the banner of the permissive modes. Table tests feed plain strings to free
 * functions for titles, subtitles and cuts, while scenario tests drive a model through its setters
 * and read its state back. In the permission scenarios an Asker files a request with a
 * PermissionCenter, and the code under test finds it there by conversation and call id. A reply
 * reaches the Asker through the event loop, so these tests wait a few milliseconds before they
 * read it.
 */
#include "PermissionFixture.h"
#include "TestRegistry.h"

#include "chat/activity/ActivityRules.h"
#include "chat/activity/BypassBannerModel.h"
#include "chat/activity/PermissionBarModel.h"
#include "chat/activity/ReasoningModel.h"
#include "chat/activity/ToolCallCardModel.h"
#include "chat/activity/ToolCallGroupModel.h"

#include "agent/core/AgentToolError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

namespace {

// Requests and models must agree on this id to meet: a status query with a null id does not see a
// request filed under it.
const QUuid conversation = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// The defaults make an ordinary request for which "always" is on offer; a test overrides just the
// title key or pattern whose effect it checks.
PermissionRequest request(const QString &callID, const QString &titleKey = "agent.permission.shell.title",
                          const QString &pattern = "git push *")
{
    return test::shellPermissionRequest(conversation, callID, titleKey, "git push", pattern);
}

using test::Asker;

// The output text has a default because the status and failure checks depend on the outcome alone.
ToolResultPart result(const QString &callID, ToolResultPart::Outcome outcome, const QString &output = "ok")
{
    return ToolResultPart{callID, output, outcome};
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class ActivityModelsTest : public QObject {
    Q_OBJECT
private slots:
    void permissionTitleFallsBackToGeneric()
    {
        // A key without a translation must not reach the user raw, so the title falls back to a
        // generic one that names the tool. The dangerous title has its own text, and the missing
        // word "shell" shows that the fallback was not taken.
        QVERIFY(permissionBarTitle(request("c", "agent.permission.nosuchtool.title")).contains("shell"));
        const QString dangerous = permissionBarTitle(request("c", "agent.permission.dangerous.title"));
        QCOMPARE(dangerous, localized("agent.permission.dangerous.title"));
        QVERIFY(!dangerous.contains("shell"));
    }

    // Two separate conditions withhold "always": the dangerous title, even with a usable pattern,
    // and the never-rule key as pattern, even with an ordinary title.
    void alwaysOffered_data()
    {
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("offered");
        QTest::newRow("ordinary") << "agent.permission.shell.title" << "git push *" << true;
        QTest::newRow("dangerous") << "agent.permission.dangerous.title" << "git push *" << false;
        QTest::newRow("never key") << "agent.permission.shell.title" << neverRuleKey() << false;
        // An empty pattern does not withdraw the offer; the help text then uses its general
        // wording.
        QTest::newRow("empty pattern") << "agent.permission.shell.title" << "" << true;
    }
    void alwaysOffered()
    {
        QFETCH(QString, titleKey);
        QFETCH(QString, pattern);
        QFETCH(bool, offered);
        QCOMPARE(permissionAlwaysOffered(request("c", titleKey, pattern)), offered);
    }

    // With a pattern the help names it, so the user can see what the lasting answer would cover;
    // without one there is nothing to name and the plain label stands in.
    void alwaysHelp()
    {
        QCOMPARE(permissionAlwaysHelp(request("c", "t", "")), localized("agent.permission.always"));
        QVERIFY(permissionAlwaysHelp(request("c", "t", "git push *")).contains("git push *"));
    }

    // A command must read as what it is, so characters that are invisible or change the display
    // are spelled out as escapes. The line feed stays, because it is the layout of the detail.
    void controlCharactersMadeVisible_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "ls -la\nrm x" << "ls -la\nrm x";
        // U+202E makes the text after it display right to left, which could disguise the command
        // being approved.
        QTest::newRow("bidi override") << QString("echo safe\u202E;rm -rf ~") << "echo safe\\u{202E};rm -rf ~";
        // Escape has no short form here and becomes four hex digits, while tab and carriage return
        // become \t and \r. The "[2J" after the escape is printable and stays as it is.
        QTest::newRow("escape and tab") << QString("a\x1b[2Jb\tc\r") << "a\\u{001B}[2Jb\\tc\\r";
        QTest::newRow("zero width") << QString("rm\u200B -rf") << "rm\\u{200B} -rf";
        // The emoji is a surrogate pair in UTF-16; a check on single code units must not take its
        // halves for control characters.
        QTest::newRow("emoji kept") << QString("echo 😀 é") << QString("echo 😀 é");
    }
    void controlCharactersMadeVisible()
    {
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        QCOMPARE(visibleControlCharacters(detail), shown);
    }

    // A long detail loses its middle, never its end.
    void detailCutInTheMiddle_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three lines whole") << "a\nb\nc" << "a\nb\nc";
        // Of five lines the first and last survive around an ellipsis line, so the closing rm
        // command stays in view.
        QTest::newRow("five lines") << "cd /tmp\nls\nx\ny\nrm -rf build" << "cd /tmp\n\u2026\nrm -rf build";
        const QString longLine = QString(200, 'a') + QString(200, 'b');
        // A single line is cut by length: of 400 characters the first and last 120 remain and the
        // 160 between them go.
        QTest::newRow("one long line") << longLine << QString(120, 'a') + "\u2026" + QString(120, 'b');
        const QString emoji = QStringLiteral("\U0001F600");
        // Each emoji takes two UTF-16 code units, so counting units would keep 60 per side instead
        // of 120, and an odd cut would halve a pair.
        QTest::newRow("emoji not split") << emoji.repeated(300)
                                         << emoji.repeated(120) + "\u2026" + emoji.repeated(120);
    }
    void detailCutInTheMiddle()
    {
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        QCOMPARE(middleCutDetail(detail), shown);
    }

    // Follows one bar through a request, its replacement, a refused answer and an accepted one.
    void permissionBarFollowsBrokerAndReplies()
    {
        // The bar and the askers work with this center, so it is declared first and destroyed
        // last.
        PermissionCenter center;
        PermissionBarModel bar;
        bar.setPermissions(&center);
        bar.setConversationID(conversation.toString());
        QVERIFY(!bar.hasRequest());

        Asker first;
        const PermissionRequest r1 = request("call-1");
        auto t1 = first.start(center, r1);
        QVERIFY(bar.hasRequest());
        // The bar gives the id in upper case without braces, while QUuid writes lower case, hence
        // the conversion.
        QCOMPARE(bar.requestID(), r1.id.toString(QUuid::WithoutBraces).toUpper());
        // Expanded on purpose, so that the later check proves the next request folds the detail
        // again.
        bar.setDetailExpanded(true);

        // A second request replaces the first, which the broker rejects; the detail is cut again.
        Asker second;
        // The dangerous title takes "always" off the bar, and the override character in the detail
        // shows that the bar passes it through the visible-character rule.
        PermissionRequest r2 = request("call-2", "agent.permission.dangerous.title");
        r2.detail = QString("rm\u202E x");
        auto t2 = second.start(center, r2);
        // The rejection reaches the first asker when the event loop runs; without the wait its
        // reply could still be unset.
        QTest::qWait(10);
        QCOMPARE(first.reply, PermissionReply::reject);
        QCOMPARE(bar.requestID(), r2.id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(!bar.detailExpanded());
        QCOMPARE(bar.detail(), QString("rm\\u{202E} x"));
        QVERIFY(!bar.alwaysOffered());

        // "always" that the bar does not offer answers nothing.
        bar.reply("always");
        // Gives a wrongly sent answer time to arrive, so the check for no reply cannot pass just
        // by being early.
        QTest::qWait(10);
        QVERIFY(!second.reply);
        // The ignored answer left the request open, so an offered one still goes through and
        // clears the bar.
        bar.reply("once");
        QTest::qWait(10);
        QCOMPARE(second.reply, PermissionReply::once);
        QVERIFY(!bar.hasRequest());
        bar.reply("reject"); // a second click after the answer does nothing
    }

    void permissionBarAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("reply");
        QTest::newRow("once") << "once" << int(PermissionReply::once);
        QTest::newRow("always") << "always" << int(PermissionReply::always);
        QTest::newRow("reject") << "reject" << int(PermissionReply::reject);
    }
    // The default request is ordinary, so "always" is on offer here; with a dangerous title that
    // row would get no reply.
    void permissionBarAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, reply);
        PermissionCenter center;
        PermissionBarModel bar;
        bar.setPermissions(&center);
        bar.setConversationID(conversation.toString());
        Asker asker;
        auto task = asker.start(center, request("call-1"));
        bar.reply(answer);
        QTest::qWait(10);
        QCOMPARE(asker.reply, PermissionReply(reply));
    }

    // The bypass and full trust banners keep separate hidden flags, so hiding one must not silence
    // the other.
    void bypassBannerPerModeAndPersisted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        {
            // This block ends the life of the first defaults and banner before the file is opened
            // again, so the second banner depends on what was stored and not on memory.
            UserDefaults defaults(path);
            BypassBannerModel banner;
            banner.setDefaults(&defaults);
            banner.setMode("bypass");
            QVERIFY(!banner.isHidden());
            QCOMPARE(banner.textKey(), QString("agent.bypass.banner"));
            banner.hide();
            QVERIFY(banner.isHidden());
            QCOMPARE(defaults.boolean("agent.bypass.bannerHidden"), true);
            banner.setMode("fullTrust");
            QVERIFY(!banner.isHidden());
            QCOMPARE(banner.textKey(), QString("agent.fullTrust.banner"));
            banner.setMode("manual"); // any other mode uses the bypass text and flag
            QVERIFY(banner.isHidden());
            QCOMPARE(banner.textKey(), QString("agent.bypass.banner"));
        }
        UserDefaults reopened(path);
        BypassBannerModel banner;
        banner.setDefaults(&reopened);
        banner.setMode("bypass");
        QVERIFY(banner.isHidden());
    }

    // A result settles the status by its outcome. Without one, a call is interrupted when nothing
    // is generating, waiting when its own permission request is pending, and running otherwise.
    void cardStatus()
    {
        PermissionCenter center;
        const ToolCallPart call{"call-1", "shell", "{\"command\":\"ls\"}"};
        using O = ToolResultPart::Outcome;
        // Generating is true in all four checks with a result, which shows that the outcome wins
        // over "running".
        QCOMPARE(toolCallStatus(call, result("call-1", O::success), conversation, true, center), ToolCallStatus::done);
        QCOMPARE(toolCallStatus(call, result("call-1", O::error), conversation, true, center), ToolCallStatus::error);
        QCOMPARE(toolCallStatus(call, result("call-1", O::denied), conversation, true, center), ToolCallStatus::denied);
        QCOMPARE(toolCallStatus(call, result("call-1", O::interrupted), conversation, true, center),
                 ToolCallStatus::interrupted);
        QCOMPARE(toolCallStatus(call, std::nullopt, conversation, true, center), ToolCallStatus::running);
        QCOMPARE(toolCallStatus(call, std::nullopt, conversation, false, center), ToolCallStatus::interrupted);

        Asker other;
        // A pending request in the same conversation is not enough: it belongs to call-2, so
        // call-1 still counts as running.
        auto t1 = other.start(center, request("call-2"));
        QCOMPARE(toolCallStatus(call, std::nullopt, conversation, true, center), ToolCallStatus::running);
        Asker mine;
        // This request replaces the one for call-2, so the center's pending request now names the
        // call under test.
        auto t2 = mine.start(center, request("call-1"));
        QCOMPARE(toolCallStatus(call, std::nullopt, conversation, true, center), ToolCallStatus::waiting);
        QCOMPARE(toolCallStatus(call, std::nullopt, QUuid(), true, center), ToolCallStatus::running);
        // Answers the request that is still pending and lets its asker finish before the locals go
        // out of scope.
        center.reply(PermissionReply::reject, center.pendingRequest(conversation)->id);
        QTest::qWait(10);
    }

    // "present" separates a tool with no subtitle from one whose subtitle is empty: glob with "{}"
    // gives an empty string, an unlisted tool gives no value.
    void subtitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("webfetch") << "webfetch" << "{\"url\":\"https://a.example/x\"}" << true << "https://a.example/x";
        QTest::newRow("read") << "read" << "{\"path\":\"src/a.cpp\"}" << true << "src/a.cpp";
        // Input that cannot be parsed has no path, and the file tools then show the current
        // directory.
        QTest::newRow("edit no path") << "edit" << "not json" << true << ".";
        QTest::newRow("glob pattern") << "glob" << "{\"pattern\":\"*.h\"}" << true << "*.h";
        QTest::newRow("grep both") << "grep" << "{\"pattern\":\"TODO\",\"include\":\"*.cpp\"}" << true << "TODO  *.cpp";
        QTest::newRow("glob neither") << "glob" << "{}" << true << "";
        QTest::newRow("shell description") << "shell" << "{\"command\":\"ls\",\"description\":\"List\"}" << true << "List";
        // An empty description counts as missing, so the command takes its place.
        QTest::newRow("shell empty description") << "shell" << "{\"command\":\"ls\",\"description\":\"\"}" << true << "ls";
        QTest::newRow("skill") << "skill" << "{\"name\":\"pdf\",\"file\":\"a.md\"}" << true << "pdf / a.md";
        QTest::newRow("skill_install") << "skill_install" << "{\"skill\":\"pdf\",\"source\":\"gh:x/y\"}" << true
                                       << QString("pdf \u2190 gh:x/y");
        QTest::newRow("mcp_add") << "mcp_add" << "{\"name\":\"files\"}" << true << "files";
        // A value of the wrong JSON type is not converted to text; the subtitle is dropped.
        QTest::newRow("number value") << "webfetch" << "{\"url\":3}" << false << "";
        QTest::newRow("other") << "task" << "{\"x\":\"y\"}" << false << "";
    }
    void subtitles()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(bool, present);
        QFETCH(QString, subtitle);
        const auto got = toolCallSubtitle(ToolCallPart{"c", name, input});
        QCOMPARE(got.has_value(), present);
        // Reading an empty optional is undefined, so the text is compared just for rows that
        // expect one; the check above has already returned on a mismatch.
        if (present)
            QCOMPARE(*got, subtitle);
    }

    void inputText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // A call without arguments reads the same whether its input is empty or an empty object.
        QTest::newRow("empty") << "" << "{}";
        QTest::newRow("empty object") << "{}" << "{}";
        QTest::newRow("not json") << "oops" << "oops";
        // Keys come out sorted with a two-space indent, and the slash is not escaped, so paths and
        // addresses stay readable.
        QTest::newRow("sorted, slash kept") << "{\"z\":\"a/b\",\"a\":1}" << "{\n  \"a\": 1,\n  \"z\": \"a/b\"\n}";
    }
    void inputText()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QCOMPARE(toolCallInputText(input), shown);
    }

    void outputCut()
    {
        // The limit itself is allowed: exactly that many characters pass untouched, and one more
        // brings the cut and an ellipsis on its own line.
        const QString exact(toolOutputLimit, 'x');
        QCOMPARE(cutToolOutput(exact), exact);
        QCOMPARE(cutToolOutput(exact + "y"), exact + QString("\n\u2026"));
        // Characters, not code units: an emoji counts once and is never split.
        const QString emoji = QString("😀").repeated(toolOutputLimit + 1);
        QCOMPARE(cutToolOutput(emoji), QString("😀").repeated(toolOutputLimit) + QString("\n\u2026"));
    }

    void details_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("showsOutput");
        // Outcomes travel through the table as int, which leaves -1 free to mean that the call has
        // no result yet.
        const int ok = int(ToolResultPart::Outcome::success), failed = int(ToolResultPart::Outcome::error);
        const QString diffOutput = "Edited a.\n--- diff ---\n@@ -1 +1 @@\n-a\n+b";
        // The diff already tells what the edit did, so the raw output is not shown beside it.
        QTest::newRow("edit diff") << "edit" << "{\"path\":\"a\"}" << diffOutput << ok << "diff" << false;
        // The marker has to stand on a line of its own; within a line it is ordinary output and
        // the card shows the input.
        QTest::newRow("marker without line feed") << "edit" << "{\"path\":\"a\"}" << "x --- diff ---" << ok << "input" << true;
        // A diff marker in another tool's output does not hide what the call ran.
        QTest::newRow("shell printing a marker") << "shell" << "{\"command\":\"cat notes\"}" << diffOutput << ok
                                                 << "command" << true;
        QTest::newRow("webfetch printing a marker") << "webfetch" << "{\"url\":\"u\"}" << diffOutput << ok << "input"
                                                    << true;
        QTest::newRow("todo bad items ok") << "todowrite" << "{\"todos\":3}" << "done" << ok << "input" << false;
        QTest::newRow("todo bad items error") << "todowrite" << "{\"todos\":3}" << "bad" << failed << "input" << true;
        QTest::newRow("no result") << "read" << "{\"path\":\"a\"}" << "" << -1 << "input" << false;
    }
    void details()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(int, outcome);
        QFETCH(QString, details);
        QFETCH(bool, showsOutput);
        PermissionCenter center;
        ToolCallCardModel card;
        card.setPermissions(&center);
        card.setCall(ToolCallPart{"c", name, input});
        if (outcome >= 0)
            card.setResult(ToolResultPart{"c", output, ToolResultPart::Outcome(outcome)});
        // The card has worked out its view from the call and the optional result alone; no
        // generating flag or conversation is set here.
        QCOMPARE(card.details(), details);
        QCOMPARE(card.showsOutput(), showsOutput);
        if (details == "diff")
            QCOMPARE(card.diffText(), QString("@@ -1 +1 @@\n-a\n+b"));
    }

    // The checklist's rows: one per item in order, statuses by name; none without a list.
    void todoItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("rows");
        // The stored "in_progress" becomes "inProgress", and the second item, which has no status,
        // counts as pending.
        QTest::newRow("statuses") << "todowrite"
                                  << "{\"todos\":[{\"content\":\"a\",\"status\":\"in_progress\"},{\"content\":\"a\"},"
                                     "{\"content\":\"b\",\"status\":\"completed\"},{\"content\":\"c\",\"status\":\"cancelled\"}]}"
                                  << "a:inProgress a:pending b:completed c:cancelled";
        QTest::newRow("emptied") << "todowrite" << "{\"todos\":[]}" << "";
        QTest::newRow("not JSON") << "todowrite" << "todos" << "";
        // The tool's name decides, not the shape of its input: a write call with a valid list
        // still has no checklist.
        QTest::newRow("another tool") << "write" << "{\"todos\":[{\"content\":\"a\"}]}" << "";
    }
    void todoItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        PermissionCenter center;
        ToolCallCardModel card;
        card.setPermissions(&center);
        card.setCall(ToolCallPart{"c", name, input});
        QStringList rows;
        for (const QVariant &row : card.todoItems())
            rows << row.toMap().value("content").toString() + ':' + row.toMap().value("status").toString();
        // QTEST fetches the "rows" column by name itself, so that column needs no QFETCH.
        QTEST(rows.join(' '), "rows");
    }

    // Takes one group through a streaming turn: a running call, a permission wait, an update with
    // new parts, and the end of generation.
    void groupRunningWaitingAndFailures()
    {
        PermissionCenter center;
        ToolCallGroupModel group;
        group.setPermissions(&center);
        group.setConversationID(conversation.toString());
        group.setGenerating(true);
        using O = ToolResultPart::Outcome;
        const QList<MessagePart> parts{ToolCallPart{"a", "read", "{\"path\":\"x\"}"}, ReasoningPart{"think", {}, {}},
                                       ToolCallPart{"b", "edit", "{\"path\":\"x\"}"},
                                       ToolCallPart{"c", "shell", "{\"command\":\"ls\"}"}};
        // Results are matched by call id, not position: "a" comes first yet is the one left open,
        // since "b" and "c" have theirs.
        group.setParts(parts, {{"b", result("b", O::success)}, {"c", result("c", O::success)}});
        QCOMPARE(group.runningCall()->id, QString("a")); // the last call without a result
        QVERIFY(!group.runningCallWaiting());

        Asker other;
        // The request is for "b", which already has a result; the group waits just when the
        // request belongs to its running call.
        auto t1 = other.start(center, request("b"));
        QVERIFY(!group.runningCallWaiting());
        Asker mine;
        auto t2 = mine.start(center, request("a"));
        QVERIFY(group.runningCallWaiting());
        // Without a conversation the group cannot find the pending request. The id is put back
        // afterwards because the card status below relies on it.
        group.setConversationID(QString());
        QVERIFY(!group.runningCallWaiting());
        group.setConversationID(conversation.toString());

        // Members: read card closed, reasoning, edit card open, shell card closed.
        const QList<QObject *> members = group.members();
        QCOMPARE(members.size(), 4);
        QVERIFY(!qobject_cast<ToolCallCardModel *>(members[0])->expanded());
        QVERIFY(qobject_cast<ReasoningModel *>(members[1]));
        QVERIFY(qobject_cast<ToolCallCardModel *>(members[2])->expanded());
        QVERIFY(!qobject_cast<ToolCallCardModel *>(members[3])->expanded());
        // The card was never given a center or conversation by the test; it reports "waiting"
        // through what the group passed on.
        QCOMPARE(qobject_cast<ToolCallCardModel *>(members[0])->status(), QString("waiting"));

        // A streaming update keeps each member and its expansion.
        qobject_cast<ToolCallCardModel *>(members[0])->setExpanded(true);
        group.setParts(parts + QList<MessagePart>{ToolCallPart{"d", "shell", "{}"}},
                       {{"a", result("a", O::error)}, {"b", result("b", O::denied)},
                        {"c", result("c", O::interrupted)}});
        // Compares pointers, so the members must be the same objects and not equal new ones;
        // otherwise an open card would close with each streamed piece.
        QCOMPARE(group.members().mid(0, 4), members);
        QVERIFY(qobject_cast<ToolCallCardModel *>(group.members()[0])->expanded());
        // "a" now has a result, so the newly added "d" is the open call.
        QCOMPARE(group.runningCall()->id, QString("d"));
        QCOMPARE(group.failedCount(), 1); // denied and interrupted are not failures

        // Once generation stops, no result can be expected for "d", so it turns from running to
        // interrupted.
        group.setGenerating(false);
        QVERIFY(!group.hasRunningCall());
        QCOMPARE(qobject_cast<ToolCallCardModel *>(group.members()[4])->status(), QString("interrupted"));
        // The request for "a" is still pending in the center although its call has a result;
        // answering it lets the asker finish.
        center.reply(PermissionReply::reject, center.pendingRequest(conversation)->id);
        QTest::qWait(10);
    }

    // The stored form keeps calls and results in one list, so four parts make two members: each
    // result joins its call by id instead of becoming a row.
    void groupFromStoredJson()
    {
        ToolCallGroupModel group;
        group.setPartsJson(QString::fromUtf8(encodeMessageParts(
            {ToolCallPart{"a", "read", "{}"}, ToolResultPart{"a", "x", ToolResultPart::Outcome::error},
             ToolCallPart{"b", "read", "{}"}, ToolResultPart{"b", "x", ToolResultPart::Outcome::error}})));
        QCOMPARE(group.members().size(), 2);
        QCOMPARE(group.failedCount(), 2);
        // Unreadable text empties the group, so the members of the earlier list do not linger.
        group.setPartsJson("not json");
        QCOMPARE(group.members().size(), 0);
    }
};

// The moc output is included below because a class with Q_OBJECT defined in a source file needs
// its meta-object code compiled where the class is visible.
HALVERN_TEST(ActivityModelsTest)
#include "ActivityModelsTest.moc"
