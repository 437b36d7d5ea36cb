/*
 * Feeds lists of message parts to AssistantPartsModel and checks which rows of text, reasoning,
 * group and card come out. Each test builds its own model and passes it a whole list, either
 * through setParts or as JSON. A streaming reply is imitated by calling setParts again with a
 * longer list, and comparing item pointers before and after shows that the objects behind the rows
 * survive. Expected titles and summaries are English, so the language is set once before the tests
 * run.
 */
#include "TestRegistry.h"

#include "chat/activity/ReasoningModel.h"
#include "chat/activity/ToolCallCardModel.h"
#include "chat/activity/ToolCallGroupModel.h"
#include "chat/bubble/AssistantPartsModel.h"

#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

MessagePart reasoning(const QString &text) { return ReasoningPart{text, std::nullopt, std::nullopt}; }
MessagePart call(const QString &id, const QString &name, const QString &input = QStringLiteral("{}"))
{
    return ToolCallPart{id, name, input};
}
// The id has to match that of a call for the result to join it: result("1") belongs to call("1",
// ...). A result without its call gets no row.
MessagePart result(const QString &id, ToolResultPart::Outcome outcome = ToolResultPart::Outcome::success)
{
    return ToolResultPart{id, QStringLiteral("out"), outcome};
}

QStringList kinds(const AssistantPartsModel &model)
{
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
        out << model.kindAt(i);
    return out;
}

// The cast gives null when the row holds another kind of item, so the kind or the pointer should
// be checked before a failure elsewhere is blamed.
template<typename T>
T *itemAt(const AssistantPartsModel &model, int row)
{
    return qobject_cast<T *>(model.itemAt(row));
}

} // namespace

class AssistantPartsModelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    // While a reply streams, a grown part changes only its own row; new segments are appended.
    void streamingKeepsRowsInPlace()
    {
        AssistantPartsModel model;
        // The spies are attached before the first setParts, so the very first insertion is counted
        // too.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        QList<MessagePart> parts{QString("Hel")};
        model.setParts(parts);
        QCOMPARE(kinds(model), QStringList{"text"});
        // The list keeps its length and only its text grows, which must give one dataChanged for
        // row 0 and no insertion.
        parts[0] = QString("Hello");
        model.setParts(parts);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(model.data(model.index(0), AssistantPartsModel::TextRole).toString(), QString("Hello"));

        parts << call("1", "read");
        model.setParts(parts);
        auto *group = itemAt<ToolCallGroupModel>(model, 1);
        QVERIFY(group);
        // The open state lives in the group object. A group rebuilt by a later setParts would lose
        // it, which the pointer and expanded checks below would reveal.
        group->setExpanded(true);
        // Clearing the spy here makes the later zero cover just the update that adds the result
        // and the second call.
        changed.clear();

        // Another call and its result join the group: same row, same group, still open.
        parts << result("1") << call("2", "grep");
        model.setParts(parts);
        QCOMPARE(kinds(model), (QStringList{"text", "group"}));
        QCOMPARE(itemAt<ToolCallGroupModel>(model, 1), group);
        QVERIFY(group->expanded());
        QCOMPARE(group->calls().size(), 2);
        // The row itself reports no change, because the new call is seen through the group object
        // that the row already holds.
        QCOMPARE(changed.size(), 0);

        parts << QString("Done");
        model.setParts(parts);
        QCOMPARE(kinds(model), (QStringList{"text", "group", "text"}));
        // One insertion for each row: the first text, the group and the closing text. The update
        // that added a result and a second call inserted none.
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(reset.size(), 0);
    }

    // A run of reasoning alone shows as rows of their own until a call joins it.
    void reasoningRunBecomesGroup()
    {
        AssistantPartsModel model;
        model.setParts({reasoning("R1"), reasoning("R2")});
        QCOMPARE(kinds(model), (QStringList{"reasoning", "reasoning"}));
        QCOMPARE(itemAt<ReasoningModel>(model, 1)->text(), QString("R2"));
        model.setParts({reasoning("R1"), reasoning("R2"), call("1", "shell")});
        QCOMPARE(kinds(model), QStringList{"group"});
        // members() counts reasoning as well as calls, so two reasoning parts and one call give 3.
        QCOMPARE(itemAt<ToolCallGroupModel>(model, 0)->members().size(), 3);
    }

    void onlyTheLastGroupGenerates()
    {
        AssistantPartsModel model;
        // The flag is set before there are parts, so a group has to pick it up when it is created.
        model.setGenerating(true);
        model.setParts({QString("a"), call("1", "grep"), QString("b"), call("2", "shell")});
        QCOMPARE(kinds(model), (QStringList{"text", "group", "text", "group"}));
        QVERIFY(!itemAt<ToolCallGroupModel>(model, 1)->isGenerating());
        QVERIFY(itemAt<ToolCallGroupModel>(model, 3)->isGenerating());
        QVERIFY(itemAt<ToolCallGroupModel>(model, 3)->hasRunningCall());
        QCOMPARE(itemAt<ToolCallGroupModel>(model, 3)->runningCallSummary(), QString("Shell"));

        // Text behind the group: it no longer shows a running call.
        model.setParts({QString("a"), call("1", "grep"), QString("b"), call("2", "shell"), QString("c")});
        // Row 3 is still the same kind of group, but the text now at row 4 means it is no longer
        // the end of the reply.
        QVERIFY(!itemAt<ToolCallGroupModel>(model, 3)->isGenerating());

        // The list shrinks to a single group while generation is still on. Switching the flag off
        // afterwards must then reach a group that already exists.
        model.setParts({call("1", "grep")});
        model.setGenerating(false);
        QVERIFY(!itemAt<ToolCallGroupModel>(model, 0)->isGenerating());
    }

    void newestTodoStartsOpen()
    {
        // A finished reply shown afresh: only the last to-do card is open.
        AssistantPartsModel finished;
        // Both to-do calls arrive in one update, so t1 is already followed by a newer one when its
        // card is made.
        finished.setParts({call("t1", "todowrite"), QString("x"), call("t2", "todowrite")});
        QCOMPARE(kinds(finished), (QStringList{"card", "text", "card"}));
        QVERIFY(!itemAt<ToolCallCardModel>(finished, 0)->expanded());
        QVERIFY(itemAt<ToolCallCardModel>(finished, 2)->expanded());
        QVERIFY(!itemAt<ToolCallCardModel>(finished, 0)->isGenerating());

        // While streaming each to-do card is the newest when it appears, and keeps its state.
        AssistantPartsModel streaming;
        streaming.setParts({call("t1", "todowrite")});
        // The first call opened t1 as the newest card. Adding t2 opens another card but must not
        // close the one already shown.
        streaming.setParts({call("t1", "todowrite"), QString("x"), call("t2", "todowrite")});
        QVERIFY(itemAt<ToolCallCardModel>(streaming, 0)->expanded());
        QVERIFY(itemAt<ToolCallCardModel>(streaming, 2)->expanded());

        AssistantPartsModel image;
        image.setParts({call("g", "generate_image")});
        // Being the newest card is not enough to start open: an image card stays closed.
        QVERIFY(!itemAt<ToolCallCardModel>(image, 0)->expanded());
        QCOMPARE(itemAt<ToolCallCardModel>(image, 0)->icon(), QString("photo"));
        QCOMPARE(itemAt<ToolCallCardModel>(image, 0)->title(), QString("Generate image"));
    }

    void resultArrivesOnTheSameCard()
    {
        AssistantPartsModel model;
        model.setParts({call("t1", "todowrite")});
        // The pointer is kept across the next setParts, so the result must appear on this very
        // object and not on a replacement.
        auto *card = itemAt<ToolCallCardModel>(model, 0);
        QVERIFY(!card->hasResult());
        model.setParts({call("t1", "todowrite"), result("t1")});
        QCOMPARE(itemAt<ToolCallCardModel>(model, 0), card);
        QVERIFY(card->hasResult());
    }

    void groupSummaryAndFailures()
    {
        AssistantPartsModel model;
        // Three calls end badly, but only the error outcome counts as failed; denied and
        // interrupted do not. Calls are summed by kind, so two shell calls and one read give
        // "Commands: 2" and "Reads: 1".
        model.setParts({call("1", "shell"), result("1", ToolResultPart::Outcome::error), call("2", "shell"),
                        result("2", ToolResultPart::Outcome::denied), call("3", "read"),
                        result("3", ToolResultPart::Outcome::interrupted)});
        auto *group = itemAt<ToolCallGroupModel>(model, 0);
        QCOMPARE(group->failedCount(), 1);
        QCOMPARE(group->summary(), QString("Commands: 2 \u00B7 Reads: 1 \u00B7 failed: 1"));
    }

    void onlyResultsShowNothing()
    {
        AssistantPartsModel model;
        model.setParts({result("1"), result("2")});
        QCOMPARE(model.count(), 0);
    }

    void conversationReachesCardsAndGroups()
    {
        AssistantPartsModel model;
        model.setParts({call("1", "read"), QString("x"), call("2", "todowrite")});
        // The ID is set after the parts, so the model has to pass it on to items it has already
        // made.
        model.setConversationID("11111111-2222-3333-4444-555555555555");
        QCOMPARE(itemAt<ToolCallGroupModel>(model, 0)->conversationID(), QString("11111111-2222-3333-4444-555555555555"));
        QCOMPARE(itemAt<ToolCallCardModel>(model, 2)->conversationID(), QString("11111111-2222-3333-4444-555555555555"));
    }

    // Parts set from QML as the stored JSON; undecodable JSON shows nothing.
    void partsFromJson()
    {
        AssistantPartsModel model;
        model.setPartsJson(QString::fromUtf8(encodeMessageParts({QString("a"), call("1", "read")})));
        QCOMPARE(kinds(model), (QStringList{"text", "group"}));
        // The model holds two rows at this point, so a count of 0 shows that bad JSON clears the
        // old rows instead of leaving them.
        model.setPartsJson("not json");
        QCOMPARE(model.count(), 0);
    }
};

HALVERN_TEST(AssistantPartsModelTest)
#include "AssistantPartsModelTest.moc"
