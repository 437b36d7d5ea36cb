/*
 * Takes a PermissionCenter through the life of a request: an Asker starts a coroutine that waits
 * on the center, then the test replies by request id, cancels the token or sends a rival request.
 * Pending state changes inside the calls to start and reply, so it is checked at once, while the
 * answer an Asker received is read only after await. Tests that ask make a center of their own, so
 * no pending request carries over.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "PermissionFixture.h"
#include "agent/core/PermissionCenter.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace halvern;
using halvern::test::await;

namespace {

// Requests made here differ in id even when callID is the same; conversationsWaitApart counts on
// that when it answers one of two.
PermissionRequest makeRequest(const QUuid &conversation, const QString &callID = "call")
{
    return test::shellPermissionRequest(conversation, callID, permissionTitleKey("shell", false), "git push",
                                        "git push *");
}

using test::Asker;

// Runs the event loop for a while. It serves where a test claims that nothing more happens: there
// is no condition to await, so queued work gets time to show itself.
void spin(int ms = 20)
{
    QTest::qWait(ms);
}

} // namespace

class PermissionCenterTest : public QObject {
    Q_OBJECT
private slots:
    void titleKeys()
    {
        QCOMPARE(permissionTitleKey("webfetch", false), QString("agent.permission.webfetch.title"));
        // For a dangerous call the tool's name drops out of the key, so this is not
        // agent.permission.shell.title.
        QCOMPARE(permissionTitleKey("shell", true), QString("agent.permission.dangerous.title"));
    }

    void sharedInstance() { QCOMPARE(&PermissionCenter::shared(), &PermissionCenter::shared()); }

    void replies_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("once") << int(PermissionReply::once);
        QTest::newRow("always") << int(PermissionReply::always);
        QTest::newRow("reject") << int(PermissionReply::reject);
    }
    void replies()
    {
        QFETCH(int, reply);
        PermissionCenter center;
        const QUuid conversation = QUuid::createUuid();
        const PermissionRequest request = makeRequest(conversation);
        QSignalSpy changed(&center, &PermissionCenter::pendingChanged);
        Asker asker;
        auto task = asker.start(center, request);
        // start has already run the ask far enough to be pending, without a turn of the event
        // loop, and one signal has told of it.
        QCOMPARE(center.pendingRequest(conversation), std::optional<PermissionRequest>(request));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!asker.reply);

        center.reply(PermissionReply(reply), request.id);
        // reply clears the request before it returns and signals again, so the count goes from 1
        // to 2 before the asker is awaited.
        QVERIFY(!center.pendingRequest(conversation));
        QCOMPARE(changed.count(), 2);
        await(task);
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply(reply)));
    }

    void doubleReplyResumesOnce()
    {
        PermissionCenter center;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        Asker asker;
        auto task = asker.start(center, request);
        center.reply(PermissionReply::once, request.id);
        // The first reply has already removed the id, so this one finds nothing and the asker
        // keeps once.
        center.reply(PermissionReply::reject, request.id);
        await(task);
        spin();
        QCOMPARE(asker.resumed, 1);
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply::once));
    }

    void replyToUnknownIdDoesNothing()
    {
        PermissionCenter center;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        Asker asker;
        auto task = asker.start(center, request);
        // Made after start, so the signal for the new request is not counted and 0 means that the
        // unknown id changed nothing.
        QSignalSpy changed(&center, &PermissionCenter::pendingChanged);
        center.reply(PermissionReply::once, QUuid::createUuid());
        QVERIFY(center.pendingRequest(request.conversationID));
        QCOMPARE(changed.count(), 0);
        // Ends the waiting ask while center and asker are still alive.
        center.reply(PermissionReply::reject, request.id);
        await(task);
    }

    void secondRequestRejectsTheFirst()
    {
        PermissionCenter center;
        const QUuid conversation = QUuid::createUuid();
        const PermissionRequest first = makeRequest(conversation, "a");
        const PermissionRequest second = makeRequest(conversation, "b");
        Asker one;
        Asker two;
        auto t1 = one.start(center, first);
        // A conversation holds one pending request. Starting b displaces a, and a is answered with
        // reject, so its coroutine ends instead of waiting for a reply that can no longer reach
        // it.
        auto t2 = two.start(center, second);
        QCOMPARE(center.pendingRequest(conversation), std::optional<PermissionRequest>(second));
        await(t1);
        QCOMPARE(one.reply, std::optional<PermissionReply>(PermissionReply::reject));
        QVERIFY(!two.reply);
        center.reply(PermissionReply::always, second.id);
        await(t2);
        QCOMPARE(two.reply, std::optional<PermissionReply>(PermissionReply::always));
    }

    void conversationsWaitApart()
    {
        PermissionCenter center;
        const PermissionRequest a = makeRequest(QUuid::createUuid());
        const PermissionRequest b = makeRequest(QUuid::createUuid());
        Asker askA;
        Asker askB;
        auto ta = askA.start(center, a);
        auto tb = askB.start(center, b);
        QCOMPARE(center.pendingConversationIDs().size(), 2);
        // Answers b although a came first: replies go by id, not by order of arrival, and a must
        // stay pending.
        center.reply(PermissionReply::once, b.id);
        await(tb);
        QVERIFY(center.pendingRequest(a.conversationID));
        QVERIFY(!center.pendingRequest(b.conversationID));
        QVERIFY(!askA.reply);
        center.reply(PermissionReply::reject, a.id);
        await(ta);
    }

    void reusedRequestIdDoesNotOrphanTheFirstCall()
    {
        PermissionCenter center;
        PermissionRequest first = makeRequest(QUuid::createUuid());
        PermissionRequest second = makeRequest(QUuid::createUuid());
        // A reply carries only the id, so two pending requests with the same one could not be told
        // apart. The later request takes the id over: the first is rejected and leaves its
        // conversation, even though the conversations differ.
        second.id = first.id;
        Asker one;
        Asker two;
        auto t1 = one.start(center, first);
        auto t2 = two.start(center, second);
        await(t1);
        QCOMPARE(one.reply, std::optional<PermissionReply>(PermissionReply::reject));
        QVERIFY(!center.pendingRequest(first.conversationID));
        center.reply(PermissionReply::once, second.id);
        await(t2);
        QCOMPARE(two.reply, std::optional<PermissionReply>(PermissionReply::once));
    }

    void alreadyCancelledNeverBecomesPending()
    {
        PermissionCenter center;
        QSignalSpy changed(&center, &PermissionCenter::pendingChanged);
        CancelToken token;
        token.cancel();
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        // With a cancelled token ask answers reject and emits no pendingChanged, so views are not
        // told of a request whose turn is already over.
        QCOMPARE(await(center.ask(request, token)), PermissionReply::reject);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!center.pendingRequest(request.conversationID));
    }

    void cancellingWithdrawsTheRequest()
    {
        PermissionCenter center;
        CancelToken token;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        Asker asker;
        auto task = asker.start(center, request, token);
        QVERIFY(center.pendingRequest(request.conversationID));
        token.cancel();
        // Withdrawn through the main thread's queue, not inside cancel().
        QVERIFY(center.pendingRequest(request.conversationID));
        // Lets the event loop carry out the queued withdrawal, after which the asker ends with
        // reject.
        await(task);
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply::reject));
        QVERIFY(!center.pendingRequest(request.conversationID));
    }

    void cancellingFromAnotherThread()
    {
        PermissionCenter center;
        CancelToken token;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        Asker asker;
        auto task = asker.start(center, request, token);
        // The lambda holds a copy of the token, and copies share their cancelled state, so this
        // cancels the ask above. After join the cancel has been made, and what is left for await
        // is the part queued to the main thread.
        std::thread other([token] { token.cancel(); });
        other.join();
        await(task);
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply::reject));
        QVERIFY(center.pendingConversationIDs().isEmpty());
    }

    void cancelAfterAnswerChangesNothing()
    {
        PermissionCenter center;
        CancelToken token;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        Asker asker;
        auto task = asker.start(center, request, token);
        center.reply(PermissionReply::once, request.id);
        await(task);
        // A later request of the conversation is not touched by the old turn's cancel.
        const PermissionRequest next = makeRequest(request.conversationID);
        Asker nextAsker;
        auto nextTask = nextAsker.start(center, next);
        // The token belongs to the answered request, but next is in the same conversation, so a
        // withdrawal that went by conversation would take next away. spin gives such a late
        // withdrawal time to happen before the check.
        token.cancel();
        spin();
        QVERIFY(center.pendingRequest(next.conversationID));
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply::once));
        center.reply(PermissionReply::once, next.id);
        await(nextTask);
    }

    void viewsReadAndAnswer()
    {
        PermissionCenter center;
        const PermissionRequest request = makeRequest(QUuid::createUuid());
        // Views name a conversation by its UUID text in upper case without braces. The
        // pendingConversationIDs property hands out the same form, so its entries can be passed
        // straight to hasPendingRequest.
        const QString conversationText = request.conversationID.toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(!center.hasPendingRequest(conversationText));
        QVERIFY(center.pendingRequestMap(conversationText).isEmpty());
        Asker asker;
        auto task = asker.start(center, request);
        QVERIFY(center.hasPendingRequest(conversationText));
        QCOMPARE(center.property("pendingConversationIDs").toStringList(), QStringList { conversationText });
        const QVariantMap map = center.pendingRequestMap(conversationText);
        QCOMPARE(map.value("toolName").toString(), QString("shell"));
        QCOMPARE(map.value("detail").toString(), QString("git push"));
        QCOMPARE(map.value("titleKey").toString(), QString("agent.permission.shell.title"));
        QCOMPARE(map.value("rulePattern").toString(), QString("git push *"));
        // Not a reply name, so the request stays pending: a misspelt answer neither allows nor
        // rejects the call.
        center.replyTo(map.value("id").toString(), "sometimes");
        QVERIFY(center.hasPendingRequest(conversationText));
        center.replyTo(map.value("id").toString(), "always");
        await(task);
        QCOMPARE(asker.reply, std::optional<PermissionReply>(PermissionReply::always));
    }
};

HALVERN_TEST(PermissionCenterTest)
#include "PermissionCenterTest.moc"
