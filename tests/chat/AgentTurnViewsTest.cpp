/*
 * Plays one agent turn from request to written file, with a local HTTP server standing in for the
 * model. The first scripted reply asks for a file write, the runner stops at
 * PermissionCenter::shared(), and the bar in the window shows the request. A click on "allow once"
 * lets the runner write the file and fetch the second reply, which ends the turn. Meanwhile the
 * reply's parts are passed to the group model as JSON, so the tool card can be checked while
 * waiting and when done.
 */
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "QuickItems.h"
#include "RunnerFixture.h"
#include "TestRegistry.h"
#include "ViewShots.h"

#include "agent/codetools/FileTools.h"
#include "agent/core/ModelStep.h"
#include "chat/activity/ToolCallCardModel.h"
#include "chat/activity/ToolCallGroupModel.h"
#include "platform/i18n/Localization.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {

// The item must exist and already have its size, since the click goes to its centre in window
// coordinates.
void click(QQuickWindow &window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

// A real code-mode turn in manual permission mode over the loopback provider, watched through
// the permission bar and the tool call group as the chat shows them.
class AgentTurnViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Every warning printed while the views live fails the test.
    void init() { m_log = std::make_unique<LogCapture>(); }
    // Qt Test calls this after each test even when it failed half way, so a capture never runs on
    // into the next test.
    void cleanup() { m_log.reset(); }

    void writeApprovedOnceThroughTheBar()
    {
        QTemporaryDir project;
        QVERIFY(project.isValid());

        fakes::FakeHttpServer server;
        fakes::ChatScript first;
        first.text = {"I'll write it."};
        // The arguments arrive in two pieces, as a stream may split them, and are valid JSON only
        // once joined: path "notes.txt" and content "buy milk" with an escaped newline.
        first.toolCalls = {fakes::ScriptedToolCall{
            "call_w", "write", {"{\"path\":\"notes.txt\",", "\"content\":\"buy milk\\n\"}"}}};
        first.finishReason = "tool_calls";
        fakes::ChatScript second;
        second.text = {"Done."};
        // Replies are queued in the order they are needed: the tool call answers the first
        // request, and "Done." answers the one sent after the tool has run.
        server.enqueue("POST", "/v1/chat/completions", fakes::ProviderFake::chatCompletionsStream(first));
        server.enqueue("POST", "/v1/chat/completions", fakes::ProviderFake::chatCompletionsStream(second));

        RunnerChat chat;
        chat.provider = std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("Wire"), ProviderKind::openAI,
                                                         ProviderCategory::chat, server.baseUrl() + QStringLiteral("/v1"),
                                                         QList<ModelOption>(), true, QString(),
                                                         QDateTime::currentDateTimeUtc());
        // The configuration holds only a plain pointer; the chat owns the provider, which must
        // outlive the run.
        chat.configuration.provider = chat.provider.get();
        chat.configuration.modelID = QStringLiteral("gpt-test");
        // Manual mode is what makes the write stop and ask; the rest of the test depends on that
        // wait.
        chat.configuration.mode = AgentPermissionMode::manual;
        chat.configuration.isCodeMode = true;
        chat.configuration.workspace = project.path();
        chat.services.step = providerModelStep();
        chat.services.permissions = &PermissionCenter::shared(); // the broker the views follow
        const QString conversationID = Record::uuidText(chat.conversation->id());

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Halvern.Chat\n"
                          "Column { width: 640; spacing: 8\n"
                          "  ToolCallGroup { objectName: 'group'; width: 640 }\n"
                          "  PermissionBar { objectName: 'bar'; width: 640 } }",
                          QUrl(QStringLiteral("qrc:/test/AgentTurn.qml")));
        // Declared after the engine so that it is destroyed first, also when a check returns
        // early.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(640, 480);
        // An item made from a component has no window of its own; it is drawn and gets clicks only
        // once it sits under the content item.
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *bar = findItem(root, QStringLiteral("bar"));
        auto *groupView = findItem(root, QStringLiteral("group"));
        QVERIFY(bar && groupView);
        bar->setProperty("conversationID", conversationID);
        auto *group = qobject_cast<ToolCallGroupModel *>(groupView->property("model").value<QObject *>());
        QVERIFY(group);
        group->setConversationID(conversationID);
        group->setGenerating(true);
        group->setExpanded(true);
        // The group follows the reply's parts (live while streaming, stored after) as they change.
        const auto follow = [&] {
            // Encodes all parts again on each call, so the group gets the whole reply and not a
            // difference. It runs on the partsChanged signal, as the runner's callback, and once
            // by hand at the end.
            const QList<MessagePart> parts = chat.response->parts();
            group->setPartsJson(QString::fromUtf8(encodeMessageParts(parts)));
        };
        // With the group as context object, Qt drops this connection when the group is destroyed.
        QObject::connect(chat.response, &MessageRecord::partsChanged, group, follow);
        QVERIFY(!bar->isVisible());

        // The file tools are given the temporary project's path, so the relative "notes.txt" ends
        // up there.
        chat.runner = std::make_unique<AgentRunner>(chat.configuration, chat.conversation, chat.conversation->id(),
                                                    chat.history, chat.response, chat.context,
                                                    makeFileTools(project.path()), follow, chat.services);
        auto turn = chat.runner->run();

        // The write waits for the user: the bar shows it, the group's header says so.
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(findItem(root, QStringLiteral("permissionTitle"))->property("text").toString(),
                 localizedFormat(QStringLiteral("agent.permission.generic.title"), {QStringLiteral("write")}));
        QVERIFY(findItem(root, QStringLiteral("permissionDetail"))
                    ->property("text").toString().contains(QStringLiteral("notes.txt")));
        QVERIFY(findItem(root, QStringLiteral("permissionAlways"))->isVisible());
        QTRY_VERIFY(group->runningCallWaiting());
        QVERIFY(findItem(root, QStringLiteral("toolGroupWaiting"))->isVisible());
        QQuickItem *status = nullptr;
        // The card's view may be created later than the model's entry, so the search is repeated
        // until it finds something.
        QTRY_VERIFY((status = findItem(root, QStringLiteral("toolCardStatus"))) != nullptr);
        QCOMPARE(status->property("status").toString(), QStringLiteral("waiting"));
        // Nothing may be on disk before the user has answered.
        QVERIFY(!QFile::exists(project.filePath(QStringLiteral("notes.txt"))));

        saveShot(window, QStringLiteral("turn-waiting"));
        click(window, findItem(root, QStringLiteral("permissionOnce")));

        // The turn goes on: the bar leaves, the file is written, the card shows the result.
        QTRY_VERIFY(!bar->isVisible());
        // The turn must be finished before the parts are passed on a last time and the group is
        // told that generating has ended; the checks below read that final state.
        await(turn);
        follow();
        group->setGenerating(false);
        // One request for the tool call and one for the closing text; another number would mean a
        // repeated or missing model step.
        QCOMPARE(server.requestCount(), size_t(2));

        QFile written(project.filePath(QStringLiteral("notes.txt")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The escaped newline in the JSON arguments must have become a real line break in the
        // file.
        QCOMPARE(written.readAll(), QByteArray("buy milk\n"));

        const QList<QObject *> members = group->members();
        QCOMPARE(members.size(), 1);
        auto *card = qobject_cast<ToolCallCardModel *>(members.first());
        QCOMPARE(card->status(), QStringLiteral("done"));
        QCOMPARE(card->subtitle(), QStringLiteral("notes.txt"));
        QVERIFY(card->expanded()); // file writes open with the group
        QCOMPARE(card->details(), QStringLiteral("diff"));
        QVERIFY(card->diffText().contains(QStringLiteral("+buy milk")));
        // The model is already done at this point, but the view may follow a little later, so it
        // is polled.
        QTRY_COMPARE(findItem(root, QStringLiteral("toolCardStatus"))->property("status").toString(),
                     QStringLiteral("done"));
        QVERIFY(!findItem(root, QStringLiteral("toolGroupWaiting"))->isVisible());
        QVERIFY(!group->hasRunningCall());

        saveShot(window, QStringLiteral("turn-done"));
        // The views are destroyed before the log is read, so warnings printed during their
        // teardown count as well.
        object.reset();
        const QStringList warnings = warningsIn(*m_log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    // Set only between init and cleanup, so each test starts with an empty log.
    std::unique_ptr<LogCapture> m_log;
};

HALVERN_TEST(AgentTurnViewsTest)
#include "AgentTurnViewsTest.moc"
