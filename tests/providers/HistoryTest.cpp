/*
 * Checks how stored chat messages become the payload for a model: replacing the summarized part,
 * filtering and merging messages, turning images into notes and dropping old tool outputs. Tests
 * that need records build them in an in-memory store through a small fixture, and the others
 * construct payload messages directly. Payloads are flattened into short strings where a whole
 * sequence is compared. Each test makes its own data, so none relies on the order in which they
 * run.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"
#include "providers/ConversationHistory.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

namespace {

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The kind "image" gets the type image/png, and any other kind is treated as plain text.
ChatAttachment attachment(const QString &kind, const QString &name)
{
    return ChatAttachment{QUuid::createUuid(), kind, name, name, kind == "image" ? "image/png" : "text/plain"};
}

ToolResultPart result(const QString &id, int length)
{
    return ToolResultPart{id, QString(length, QLatin1Char('x')), ToolResultPart::Outcome::success};
}

// A conversation in an in-memory store, with messages added in order.
class History {
public:
    History()
        : container(ModelContainer::inMemory(storeSchema())), context(container->mainContext()),
          conversation(context->insert(std::make_unique<ConversationRecord>(
              QUuid::createUuid(), QStringLiteral("Chat"), std::nullopt, QString(), QStringLiteral("medium"), QString(),
              at(0), at(0))))
    {
    }

    // The store takes over the record, and the returned pointer is only borrowed, for tests that
    // change the message afterwards. Parts and attachments are set only when given, so other
    // messages keep the state of a fresh record.
    MessageRecord *add(MessageRole role, const QString &content, qint64 ms, const QList<MessagePart> &parts = {},
                       const QList<ChatAttachment> &attachments = {})
    {
        auto *m = context->insert(
            std::make_unique<MessageRecord>(QUuid::createUuid(), role, content, at(ms), false, conversation));
        if (!parts.isEmpty())
            m->setParts(parts);
        if (!attachments.isEmpty())
            m->setAttachmentsData(ChatAttachment::encodeList(attachments));
        messages.append(m);
        return m;
    }

    // Members are initialized in the order declared here, whatever the constructor's list says.
    // The context comes from the container and the conversation is inserted through the context,
    // so these three must stay in this order.
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    ConversationRecord *conversation;
    QList<MessageRecord *> messages;
};

// One line per message, for example "user:first +2" for two attachments, with any parts in
// brackets after it. Empty attachments and parts add nothing.
QStringList shape(const QList<ChatPayloadMessage> &payload)
{
    QStringList out;
    for (const ChatPayloadMessage &m : payload) {
        QString line = QString::fromLatin1(m.role == MessageRole::user ? "user" : m.role == MessageRole::assistant ? "assistant" : "system");
        line += QStringLiteral(":") + m.content;
        if (!m.attachments.isEmpty())
            line += QStringLiteral(" +%1").arg(m.attachments.size());
        if (!m.parts.isEmpty())
            line += QStringLiteral(" [") + describe(m.parts).join(QStringLiteral(", ")) + QStringLiteral("]");
        out << line;
    }
    return out;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void summaryReplacesCoveredMessages()
    {
        History h;
        h.add(MessageRole::user, "old question", 100);
        h.add(MessageRole::assistant, "old answer", 200);
        h.add(MessageRole::user, "new question", 300);

        // Without a summary, or with an empty one, nothing changes.
        auto same = applyingSummary(h.messages, "Be brief.");
        QCOMPARE(same.messages, h.messages);
        QCOMPARE(same.systemPrompt, QStringLiteral("Be brief."));
        // A summary takes effect only with both its text and its end time. Here the text is empty,
        // and a few lines below the time is missing, and both times the three messages stay.
        h.conversation->setContextSummary(QString());
        h.conversation->setSummaryCoversUntil(at(200));
        QCOMPARE(applyingSummary(h.messages, "Be brief.").messages.size(), 3);
        h.conversation->setContextSummary(QStringLiteral("They talked."));
        h.conversation->setSummaryCoversUntil(std::nullopt);
        QCOMPARE(applyingSummary(h.messages, "Be brief.").messages.size(), 3);

        const QString block = QStringLiteral(
            "<earlier_conversation_summary>\nThey talked.\n</earlier_conversation_summary>\nThe earlier part of this "
            "conversation was summarized above to save context. Continue from it as if you remember it.");
        // With the end at 200 the messages from 100 and 200 go, and only the one from 300 remains.
        h.conversation->setSummaryCoversUntil(at(200)); // a message created exactly then is covered
        // The prompt is kept with its own spaces and set before the block with a blank line
        // between. A prompt of whitespace only is left out, so the next result is the block alone.
        auto summarized = applyingSummary(h.messages, " Be brief. ");
        QCOMPARE(summarized.messages, (QList<MessageRecord *>{h.messages[2]}));
        QCOMPARE(summarized.systemPrompt, QStringLiteral(" Be brief. \n\n") + block);
        QCOMPARE(applyingSummary(h.messages, " \n").systemPrompt, block);
    }

    void historyFilterAndMerging()
    {
        History h;
        // These texts are fetched through the same localization keys instead of being written out,
        // so the placeholders are recognized in whatever language the test runs.
        const QString thinking = localized(QStringLiteral("chat.thinking"));
        const QString stopped = localized(QStringLiteral("chat.stopped"));
        h.add(MessageRole::assistant, "greeting before any user message", 10);
        h.add(MessageRole::user, "first", 20, {}, {attachment("file", "a.txt")});
        auto *failed = h.add(MessageRole::assistant, "Error: boom", 30);
        failed->setIsError(true);
        h.add(MessageRole::user, "second", 40, {}, {attachment("image", "b.png")});
        // The stopped placeholder removes the whole message, including its tool call c1, which
        // appears nowhere in the expected result.
        h.add(MessageRole::assistant, stopped, 50, {ToolCallPart{"c1", "read", "{}"}});
        h.add(MessageRole::system, "system note", 60);
        h.add(MessageRole::user, "", 70);
        h.add(MessageRole::assistant, "plain reply", 80);
        h.add(MessageRole::assistant, "", 90, {ToolCallPart{"c2", "ls", "{}"}});
        h.add(MessageRole::assistant, thinking, 100);
        h.add(MessageRole::user, "third", 5000);
        // This and the scratch message are not in the store, so unique pointers own them. They
        // differ in the scratch flag, and only the flagged one reaches the payload.
        auto *outsider = new MessageRecord(QUuid::createUuid(), MessageRole::user, "not stored", at(4000), false, nullptr);
        std::unique_ptr<MessageRecord> owned(outsider);
        auto *scratch = new MessageRecord(QUuid::createUuid(), MessageRole::user, "scratch", at(4500), false, nullptr);
        std::unique_ptr<MessageRecord> ownedScratch(scratch);
        scratch->setIsScratch(true);
        QList<MessageRecord *> input = h.messages;
        input << outsider << scratch;
        std::reverse(input.begin(), input.end()); // sorted by creation time, not by the given order

        // What is left is first, second, plain reply, the call c2, scratch and third. Neighbours
        // of the same role are merged, with user texts joined by a blank line and attachments
        // added up to 2. The reply's text becomes a part so that it keeps its place before the
        // call.
        QCOMPARE(shape(payloadMessages(input)),
                 (QStringList{"user:first\n\nsecond +2",
                              "assistant:plain reply [text:plain reply, call:c2:ls:{}]",
                              "user:scratch\n\nthird"}));
    }

    void deletedMessagesAreLeftOut()
    {
        History h;
        h.add(MessageRole::user, "keep", 10);
        auto *gone = h.add(MessageRole::user, "gone", 20);
        QVERIFY(h.context->save());
        // The removal is not saved, and h.messages still holds the pointer. The message must be
        // left out all the same, on the strength of the pending removal.
        h.context->remove(gone);
        QCOMPARE(shape(payloadMessages(h.messages)), QStringList{"user:keep"});
    }

    void imagesBecomeNotes()
    {
        ChatPayloadMessage message(MessageRole::user, "Look", {attachment("image", "cat.png"), attachment("file", "a.txt"),
                                                               attachment("image", "dog.png")});
        const ChatPayloadMessage seen = withoutImages(message);
        // Each image adds a line of its own in the order of the attachments, and other files stay
        // attached. Without any text the note comes first with no line break before it, and a
        // message without images is returned unchanged.
        QCOMPARE(seen.content, QStringLiteral("Look\n[Attached image \"cat.png\" — you cannot see it, but generation tools "
                                              "can use it as a reference image.]\n[Attached image \"dog.png\" — you cannot "
                                              "see it, but generation tools can use it as a reference image.]"));
        QCOMPARE(seen.attachments.size(), 1);
        QCOMPARE(seen.attachments[0].name, QStringLiteral("a.txt"));
        ChatPayloadMessage noText(MessageRole::user, "", {attachment("image", "x.png")});
        QVERIFY(withoutImages(noText).content.startsWith(QStringLiteral("[Attached image \"x.png\"")));
        ChatPayloadMessage plain(MessageRole::user, "hi", {attachment("file", "a.txt")});
        QCOMPARE(withoutImages(plain), plain);
    }

    void oldToolOutputsAreOmitted_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("omitted");
        // The newest six outputs stay whatever their size, here 120000 characters against a budget
        // of 60000. The seventh finds no room left and goes.
        QTest::newRow("seven of 20000: the oldest goes") << 7 << 20000 << 1;
        QTest::newRow("ten of 5000: all stay") << 10 << 5000 << 0;
        // Beyond the first six, outputs stay while the total fits: 60000 / 5000 = 12, so 8 of the
        // 20 are omitted.
        QTest::newRow("twenty of 5000: 12 fit the budget") << 20 << 5000 << 8;
        QTest::newRow("six huge ones always stay") << 6 << 100000 << 0;
    }
    void oldToolOutputsAreOmitted()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(int, omitted);
        QList<ChatPayloadMessage> messages;
        for (int i = 0; i < count; ++i) {
            messages.append(ChatPayloadMessage(MessageRole::assistant, "", {}, {ToolCallPart{QString::number(i), "f", "{}"}}));
            messages.append(ChatPayloadMessage(MessageRole::user, "", {}, {result(QString::number(i), length)}));
        }
        const auto out = omittingOldToolOutputs(messages, 60000, 6);
        int gone = 0;
        for (int i = 0; i < out.size(); ++i) {
            const ToolResultPart *r = out[i].parts[0].toolResult();
            if (!r)
                continue;
            if (r->output == QLatin1String(omittedOutputMarker)) {
                ++gone;
                // Calls and results alternate, so result k sits at index 2k + 1. With 8 omitted,
                // the last index allowed is 15, which is below 16.
                QVERIFY(i < 2 * omitted); // only the oldest
                // The call id survives, so the shortened result still belongs to its call.
                QCOMPARE(r->callID, messages[i].parts[0].toolResult()->callID);
            }
        }
        QCOMPARE(gone, omitted);
    }

    void outputsCountUserPerceivedCharacters()
    {
        // 7 results: six newest of 8000 characters (48000), then one of 12000 flag emoji: each emoji
        // is two code points but one character, so 48000 + 12000 fits the budget exactly.
        QString flags;
        // Each flag takes four UTF-16 units in a QString. Counting units would give 48000 and
        // counting code points 24000, and either would exceed the 12000 left in the budget.
        for (int i = 0; i < 12000; ++i)
            flags += QStringLiteral("\U0001F1E9\U0001F1EA");
        QList<MessagePart> parts{ToolResultPart{"old", flags, ToolResultPart::Outcome::error}};
        for (int i = 0; i < 6; ++i)
            parts.append(result(QString::number(i), 8000));
        QList<ChatPayloadMessage> messages{ChatPayloadMessage(MessageRole::user, "", {}, parts)};
        QCOMPARE(omittingOldToolOutputs(messages).at(0).parts.at(0).toolResult()->output, flags);
        // The budget is used up, so even a single character no longer fits. Only the text is
        // replaced: the part keeps its id, its outcome and its place, and the message still has
        // eight parts.
        messages[0].parts.prepend(ToolResultPart{"older", "y", ToolResultPart::Outcome::denied});
        const auto out = omittingOldToolOutputs(messages);
        QCOMPARE(out[0].parts[0], MessagePart(ToolResultPart{"older", omittedOutputMarker, ToolResultPart::Outcome::denied}));
        QCOMPARE(out[0].parts.size(), 8);
    }
};

HALVERN_TEST(HistoryTest)
#include "HistoryTest.moc"
