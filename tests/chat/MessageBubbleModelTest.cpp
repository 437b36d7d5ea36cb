/*
 * Drives MessageBubbleModel through its public properties and checks what it derives from them:
 * the kind of body to draw, the visible actions, the fill, the spoken label, the escaped text and
 * the copy state. Many tests set the properties directly on a fresh bubble, while two attach a
 * MessageRecord with setMessage and read the result through the bubble. Signal spies show when
 * views are told of a change, not only that the value is right. The final table covers
 * relativeDateText, which takes its clock and language as arguments and needs no bubble.
 */
#include "TestRegistry.h"

#include "chat/bubble/AssistantPartsModel.h"
#include "chat/bubble/MessageBubbleModel.h"
#include "ui/RelativeTime.h"

#include "model/records/MessageRecord.h"
#include "platform/defaults/UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

// Uses the real encoder instead of a JSON literal, so the rows keep working if the stored format
// of the parts changes.
QString partsJson(const QList<MessagePart> &parts)
{
    return QString::fromUtf8(encodeMessageParts(parts));
}

} // namespace

class MessageBubbleModelTest : public QObject {
    Q_OBJECT
private slots:
    // The accessibleLabel rows compare English words such as "You:" and "Assistant:", so the
    // language is fixed before any test runs.
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void bodyAndActions_data()
    {
        // The first five columns are inputs; "kind", "actions" and "filled" are the expected
        // results, which QTEST looks up by column name.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("hasParts");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("actions");
        QTest::addColumn<bool>("filled");
        QTest::newRow("reply with parts") << "assistant" << false << "text" << true << false << "parts" << true << false;
        // Same parts as the row above, but still generating: the body is already drawn from the
        // parts while the actions wait for the end.
        QTest::newRow("reply streaming") << "assistant" << false << "te" << true << true << "parts" << false << false;
        QTest::newRow("reply without parts") << "assistant" << false << "text" << false << false << "markdown" << true << false;
        QTest::newRow("reply not started") << "assistant" << false << "" << false << true << "thinking" << false << false;
        // Parts alone count as a reply, so the actions show even with empty content.
        QTest::newRow("parts but no content") << "assistant" << false << "" << true << false << "parts" << true << false;
        QTest::newRow("nothing at all") << "assistant" << false << "" << false << false << "none" << false << false;
        // The error flag outranks the parts: the text is drawn plain and filled like a user's
        // bubble, without the assistant's actions.
        QTest::newRow("failed reply") << "assistant" << true << "boom" << true << false << "plain" << false << true;
        QTest::newRow("user") << "user" << false << "hi" << false << false << "plain" << false << true;
        QTest::newRow("system") << "system" << false << "note" << false << false << "plain" << false << false;
    }
    void bodyAndActions()
    {
        QFETCH(QString, role);
        QFETCH(bool, isError);
        QFETCH(QString, content);
        QFETCH(bool, hasParts);
        QFETCH(bool, generating);
        MessageBubbleModel bubble;
        bubble.setRole(role);
        bubble.setIsError(isError);
        bubble.setContent(content);
        // Without parts the setter is not called at all, so these rows see the model's initial
        // state and not an encoded empty list.
        if (hasParts)
            bubble.setPartsJson(partsJson({QString("text")}));
        bubble.setGenerating(generating);
        QTEST(bubble.contentKind(), "kind");
        QTEST(bubble.showsAssistantActions(), "actions");
        QTEST(bubble.isFilled(), "filled");
    }

    // A stored message: the bubble follows the record, parts included, and copies only the text.
    void followsTheRecord()
    {
        // Declared before the bubble and therefore destroyed after it, so the record outlives the
        // model that was given its address.
        MessageRecord record(QUuid::createUuid(), MessageRole::assistant, "Answer", QDateTime::currentDateTime(), false,
                             nullptr);
        MessageBubbleModel bubble;
        bubble.setMessage(&record);
        QCOMPARE(bubble.role(), QString("assistant"));
        QCOMPARE(bubble.contentKind(), QString("markdown"));
        QVERIFY(bubble.showsAssistantActions());

        // Created after setMessage, so the signals of attaching the record are not counted.
        QSignalSpy derived(&bubble, &MessageBubbleModel::derivedChanged);
        // The tool call's argument holds text that appears in no other part; the exact clipboard
        // comparison further down fails if any of it is copied.
        record.setParts({ReasoningPart{"thinking", std::nullopt, std::nullopt}, QString("Answer"),
                         ToolCallPart{"1", "read", "{\"path\":\"secret-notes.md\"}"}});
        QVERIFY(derived.size() > 0);
        QCOMPARE(bubble.contentKind(), QString("parts"));
        QCOMPARE(bubble.partsModel()->count(), 3);

        // A streamed token re-reads the text alone: no other field, and the derived values only
        // when it changes one of them.
        QSignalSpy text(&bubble, &MessageBubbleModel::textChanged);
        QSignalSpy fields(&bubble, &MessageBubbleModel::contentChanged);
        derived.clear();
        record.setContent("Answer 2");
        QCOMPARE(bubble.content(), QString("Answer 2"));
        QCOMPARE(text.size(), 1);
        QCOMPARE(fields.size(), 0);
        QCOMPARE(derived.size(), 0);
        // The counterpart of the token case: a field other than the text raises contentChanged
        // once and leaves the text count at 1.
        record.setIsError(true);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(text.size(), 1);
        // The three parts are still on the record here; the error flag alone turns the body plain.
        QCOMPARE(bubble.contentKind(), QString("plain"));
        record.setIsError(false);

        bubble.copyText();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Answer 2"));

        // With the parts gone the content "Answer 2" remains, so the body falls back to markdown
        // and not to "none".
        record.setParts({});
        QCOMPARE(bubble.contentKind(), QString("markdown"));
    }

    void attachmentsOfTheRecord()
    {
        const ChatAttachment image{QUuid::createUuid(), "image", "a.png", "a.png", "image/png"};
        const ChatAttachment file{QUuid::createUuid(), "file", "b.pdf", "b.pdf", "application/pdf"};
        MessageRecord record(QUuid::createUuid(), MessageRole::user, "", QDateTime::currentDateTime(), false,
                             {image, file}, nullptr);
        MessageBubbleModel bubble;
        bubble.setMessage(&record);
        const QVariantList attachments = bubble.attachmentsValue();
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments.at(0).toMap().value("kind").toString(), QString("image"));
        QCOMPARE(attachments.at(1).toMap().value("name").toString(), QString("b.pdf"));
        // Attachments do not count as a body: a user message with empty content reports "none",
        // where one with text reports "plain".
        QCOMPARE(bubble.contentKind(), QString("none"));
    }

    void accessibleLabel_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user") << "user" << "You: %1$@ text";
        QTest::newRow("assistant") << "assistant" << "Assistant: %1$@ text";
        QTest::newRow("system speaks as the assistant") << "system" << "Assistant: %1$@ text";
    }
    void accessibleLabel()
    {
        QFETCH(QString, role);
        MessageBubbleModel bubble;
        bubble.setRole(role);
        bubble.setContent("%1$@ text"); // filled once: a specifier in the content stays as it is
        QTEST(bubble.accessibleLabel(), "expected");
    }

    // The label holds the whole reply: at a reply's end the views are told of it a moment later,
    // not in the turn that ends the reply, where a long one read into their script engine would
    // make it collect its garbage on top of the rest of the end.
    void aReplysEndTellsItsLabelLater()
    {
        MessageBubbleModel bubble;
        bubble.setRole("assistant");
        bubble.setGenerating(true);
        QSignalSpy label(&bubble, &MessageBubbleModel::accessibleLabelChanged);
        bubble.setContent(QString(200000, u'x'));
        QCOMPARE(label.count(), 0);
        // The signal must not be raised inside this call. The count is still 0 right after it and
        // reaches 1 only once QTRY_COMPARE runs the event loop.
        bubble.setGenerating(false);
        QCOMPARE(label.count(), 0);
        QTRY_COMPARE(label.count(), 1);
        QCOMPARE(bubble.accessibleLabel(), "Assistant: " + QString(200000, u'x'));
    }

    void plainTextIsEscaped()
    {
        MessageBubbleModel bubble;
        bubble.setContent("<b>bold</b> & <img src=x>\nline two");
        const QString html = bubble.plainHtml(14);
        // Also guards the order of replacement: escaping the ampersand after the angle brackets
        // would escape their entities a second time and fail here.
        QVERIFY(html.contains("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;"));
        QVERIFY(!html.contains("<b>"));
        QVERIFY(html.contains("line-height:7.5px")); // 14 × 0.53 to the nearest half point
    }

    // Each copy clears the confirmation after its own delay.
    void copyConfirmation()
    {
        MessageBubbleModel bubble;
        bubble.setRole("user");
        bubble.setContent("Question");
        bubble.setCopyConfirmationMs(150);
        bubble.copyWithConfirmation();
        QVERIFY(bubble.copied());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Question"));
        QTest::qWait(80);
        bubble.copyWithConfirmation();
        // The first timer is due at 150 ms, about 70 ms after the second click at 80 ms. The
        // second timer is due at about 230 ms, 150 ms after its click, so a copy that restarted
        // the delay would miss this 140 ms limit.
        QTRY_VERIFY_WITH_TIMEOUT(!bubble.copied(), 140); // cleared by the first click's timer
    }

    void relativeDates_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("now") << qint64(0) << "en" << "now";
        QTest::newRow("seconds") << qint64(30) << "en" << "30 seconds ago";
        // Units are cut off, not rounded: 150 seconds are 2.5 minutes and read as 2.
        QTest::newRow("minutes") << qint64(150) << "en" << "2 minutes ago";
        QTest::newRow("hours") << qint64(3 * 3600 + 5) << "en" << "3 hours ago";
        QTest::newRow("yesterday") << qint64(86400 + 60) << "en" << "yesterday";
        // 15 days are a little over two weeks, and the remaining day is dropped.
        QTest::newRow("weeks") << qint64(15 * 86400) << "en" << "2 weeks ago";
        // A negative age puts the date after now, because the test subtracts it: now + 86400
        // seconds is tomorrow.
        QTest::newRow("future") << qint64(-86400) << "en" << "tomorrow";
        QTest::newRow("german") << qint64(86400) << "de" << "gestern";
    }
    void relativeDates()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, language);
        // A fixed moment keeps the rows independent of when the test runs.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        QTEST(relativeDateText(now.addSecs(-secondsAgo), now, language), "expected");
    }
};

HALVERN_TEST(MessageBubbleModelTest)
#include "MessageBubbleModelTest.moc"
