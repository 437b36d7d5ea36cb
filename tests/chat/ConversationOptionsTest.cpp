/*
 * Checks the two models behind the options sheet: one lists the stored personas and edits the
 * conversation's system prompt, the other lists the saved permission rules and revokes them. A
 * test builds a fresh ChatFixture, points a model at its conversation, changes something through
 * the model, the record or the context, and compares what they and, at times, the store file then
 * say. Prompt edits stay pending in the context until the sheet closes or its model is destroyed,
 * while a revoke saves at once, which is why several tests end by asking hasChanges().
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/activity/AllowedPermissionsModel.h"
#include "chat/options/ConversationOptionsModel.h"

#include "model/records/PersonaRecord.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The context owns the new record; the returned pointer is for later edits or removal. Nothing is
// saved here, so callers save once they have added their personas. createdAtSeconds decides where
// the row lands, because the model sorts by creation time.
PersonaRecord *addPersona(ChatFixture &f, const QString &name, const QString &prompt, qint64 createdAtSeconds,
                          const QString &details = QString())
{
    return f.context->insert(
        std::make_unique<PersonaRecord>(QUuid::createUuid(), name, details, prompt, f.at(createdAtSeconds)));
}

// Asks the model through its public role, as a view would, and collects the row numbers in
// ascending order, so the result can be compared directly with a literal such as {0, 1}.
QList<int> selectedRows(const ConversationOptionsModel &model)
{
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(ConversationOptionsModel::IsSelectedRole).toBool())
            rows << row;
    }
    return rows;
}

QStringList names(const ConversationOptionsModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row).data(ConversationOptionsModel::NameRole).toString();
    return out;
}

// The conversation's system prompt as another connection to the store file reads it.
QString storedSystemPrompt(ChatFixture &f)
{
    // A second container on the same file does not share f.context's pending edits, so it sees a
    // prompt only once it has been committed.
    auto container = ModelContainer::open(f.dir.filePath(QStringLiteral("chat.store")), storeSchema());
    auto *conversation = container->mainContext()->find<ConversationRecord>(f.conversation->id());
    // A missing record gets its own marker text, because an empty string is a legitimate stored
    // prompt and the tests compare against it.
    return conversation ? conversation->systemPrompt() : QStringLiteral("<missing>");
}

QList<PermissionRule> rulesOf(const AllowedPermissionsModel &model)
{
    return model.rules();
}

} // namespace

// Lists of row numbers pass through QVariant here, as data columns and as the roles argument of
// dataChanged, so the meta-type system has to know the type.
Q_DECLARE_METATYPE(QList<int>)

// The options sheet's persona rows and system prompt, and the saved permission rules with their
// revoking, on a real store.
class ConversationOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // The rows are the stored personas, oldest first, and follow what is saved elsewhere.
    void personasFollowTheStore()
    {
        ChatFixture f;
        ConversationOptionsModel model;
        model.setConversation(f.context, f.conversation);
        QCOMPARE(model.count(), 0);

        // Added with times 20, 10 and 30, so insertion order and creation order differ; the
        // expected First, Second, Third follows from the times.
        addPersona(f, QStringLiteral("Second"), QStringLiteral("two"), 20);
        PersonaRecord *first = addPersona(f, QStringLiteral("First"), QStringLiteral("one"), 10, QStringLiteral("Terse"));
        addPersona(f, QStringLiteral("Third"), QStringLiteral("three"), 30);
        QVERIFY(f.context->save());
        QCOMPARE(names(model), (QStringList{"First", "Second", "Third"}));
        QCOMPARE(model.index(0).data(ConversationOptionsModel::DetailsRole).toString(), QStringLiteral("Terse"));
        QCOMPARE(model.index(1).data(ConversationOptionsModel::DetailsRole).toString(), QString());

        // The rename below is not saved, yet the row reports it straight away with one
        // dataChanged. The spy is created after the save so that earlier refreshes are not
        // counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        first->setName(QStringLiteral("Renamed"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.index(0).data(ConversationOptionsModel::NameRole).toString(), QStringLiteral("Renamed"));

        f.context->remove(first);
        QVERIFY(f.context->save());
        QCOMPARE(names(model), (QStringList{"Second", "Third"}));
    }

    // A data row gives the persona prompts, the starting prompt, the rows selected at first, the
    // rows tapped in order, and the prompt and selection expected at the end. A persona counts as
    // selected when its prompt equals the conversation's text exactly.
    void applyingAPersona_data()
    {
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QList<int>>("selectedBefore");
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<int>>("selectedAfter");

        const QStringList ab{"Be brief.", "Be thorough."};
        QTest::newRow("unselected persona replaces hand-written text")
            << ab << "My own words" << QList<int>{} << QList<int>{1} << "Be thorough." << QList<int>{1};
        // Tapping acts as a toggle: row 0 already matches, so the tap clears the prompt and no row
        // matches any more.
        QTest::newRow("selected persona empties the prompt")
            << ab << "Be brief." << QList<int>{0} << QList<int>{0} << "" << QList<int>{};
        QTest::newRow("tapping it again writes it back")
            << ab << "Be brief." << QList<int>{0} << QList<int>{0, 0} << "Be brief." << QList<int>{0};
        QTest::newRow("switching between personas")
            << ab << "" << QList<int>{} << QList<int>{0, 1} << "Be thorough." << QList<int>{1};
        // Both personas match "Same", so both rows are checked. Tapping row 1 empties the prompt,
        // which unchecks row 0 as well.
        QTest::newRow("identical prompts are both selected, either empties")
            << QStringList{"Same", "Same"} << "Same" << QList<int>{0, 1} << QList<int>{1} << "" << QList<int>{};
        // An empty persona prompt equals an empty conversation prompt, so row 0 starts selected;
        // the tap leaves the same empty text and the row stays selected.
        QTest::newRow("empty prompt is selected while the prompt is empty")
            << QStringList{"", "Other"} << "" << QList<int>{0} << QList<int>{0} << "" << QList<int>{0};
        QTest::newRow("comparison is case-sensitive")
            << QStringList{"Be brief."} << "be brief." << QList<int>{} << QList<int>{0} << "Be brief." << QList<int>{0};
        QTest::newRow("comparison does not trim")
            << QStringList{"Be brief."} << "Be brief. " << QList<int>{} << QList<int>{0} << "Be brief." << QList<int>{0};
    }
    void applyingAPersona()
    {
        QFETCH(QStringList, prompts);
        QFETCH(QString, initial);
        QFETCH(QList<int>, selectedBefore);
        QFETCH(QList<int>, taps);
        QFETCH(QString, expected);
        QFETCH(QList<int>, selectedAfter);
        ChatFixture f;
        // The index doubles as the creation time in seconds, so row i of the model is
        // prompts.at(i) and the row numbers in the data can be read as list indices.
        for (int i = 0; i < prompts.size(); ++i)
            addPersona(f, QStringLiteral("P%1").arg(i), prompts.at(i), i);
        f.conversation->setSystemPrompt(initial);
        QVERIFY(f.context->save());
        const QDateTime updatedAt = f.conversation->updatedAt();
        ConversationOptionsModel model;
        model.setConversation(f.context, f.conversation);
        QCOMPARE(selectedRows(model), selectedBefore);

        // Taps run one after another on the same model, so a tap sees the selection the previous
        // one left: {0, 1} first writes "Be brief." and then replaces it with "Be thorough."
        for (int row : std::as_const(taps))
            model.applyPersona(row);
        QCOMPARE(f.conversation->systemPrompt(), expected);
        QCOMPARE(model.systemPrompt(), expected);
        QCOMPARE(selectedRows(model), selectedAfter);
        // The sheet edits the prompt only; the conversation's date stays.
        QCOMPARE(f.conversation->updatedAt(), updatedAt);
    }

    // Every keystroke moves the checkmarks, whoever changes the text.
    void handEditsMoveTheCheckmark()
    {
        ChatFixture f;
        addPersona(f, QStringLiteral("Brief"), QStringLiteral("Be brief."), 1);
        QVERIFY(f.context->save());
        ConversationOptionsModel model;
        model.setConversation(f.context, f.conversation);
        QSignalSpy prompt(&model, &ConversationOptionsModel::systemPromptChanged);
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);

        model.setSystemPrompt(QStringLiteral("Be brief."));
        QCOMPARE(selectedRows(model), QList<int>{0});
        model.setSystemPrompt(QStringLiteral("Be brief!"));
        QCOMPARE(selectedRows(model), QList<int>{});
        QCOMPARE(prompt.count(), 2);
        QCOMPARE(rows.count(), 2);
        // Argument 2 of dataChanged is the list of changed roles; a view that refreshes by role
        // relies on IsSelectedRole being named there.
        QVERIFY(rows.last().at(2).value<QList<int>>().contains(ConversationOptionsModel::IsSelectedRole));

        // A change made outside the sheet shows too.
        f.conversation->setSystemPrompt(QStringLiteral("Be brief."));
        QCOMPARE(model.systemPrompt(), QStringLiteral("Be brief."));
        QCOMPARE(selectedRows(model), QList<int>{0});
    }

    // There is no cancel: what the sheet changed is written when it closes, and also when the
    // screen goes away with it open, so it survives without a later send.
    void editsAreSavedWhenTheSheetGoesAway_data()
    {
        QTest::addColumn<bool>("closeExplicitly");
        QTest::newRow("done") << true;
        QTest::newRow("screen went away") << false;
    }
    void editsAreSavedWhenTheSheetGoesAway()
    {
        QFETCH(bool, closeExplicitly);
        ChatFixture f;
        addPersona(f, QStringLiteral("Brief"), QStringLiteral("Be brief."), 1);
        QVERIFY(f.context->save());
        auto view = f.makeView();
        view->setShowingOptions(true);
        auto model = std::make_unique<ConversationOptionsModel>();
        model->setView(view.get());
        model->applyPersona(0);
        model->setSystemPrompt(QStringLiteral("Be brief. Use lists."));
        // The edits are in the context but not in the file yet: the second connection still reads
        // the empty prompt.
        QCOMPARE(storedSystemPrompt(f), QString());

        if (closeExplicitly) {
            model->close();
            QVERIFY(!view->showingOptions());
        } else {
            model.reset();
        }
        QVERIFY(!f.context->hasChanges());
        QCOMPARE(storedSystemPrompt(f), QStringLiteral("Be brief. Use lists."));
    }

    // Closing without an edit saves nothing, not even what others left pending.
    void closingWithoutEditsSavesNothing()
    {
        ChatFixture f;
        auto view = f.makeView();
        view->setShowingOptions(true);
        ConversationOptionsModel model;
        model.setView(view.get());
        // An unsaved title change made outside the model. If close() saved regardless, it would
        // commit this too and hasChanges() would turn false.
        f.conversation->setTitle(QStringLiteral("Pending elsewhere"));
        model.close();
        QVERIFY(!view->showingOptions());
        QVERIFY(f.context->hasChanges());
    }

    // A conversation deleted while the sheet is open takes no edits.
    void aDeletedConversationIsLeftAlone()
    {
        ChatFixture f;
        addPersona(f, QStringLiteral("Brief"), QStringLiteral("Be brief."), 1);
        QVERIFY(f.context->save());
        ConversationOptionsModel model;
        model.setConversation(f.context, f.conversation);
        // The removal is left unsaved and the record is still read at the end. Neither the tap nor
        // the typed text may reach it, so its prompt stays empty.
        f.context->remove(f.conversation);
        model.applyPersona(0);
        model.setSystemPrompt(QStringLiteral("typed"));
        QCOMPARE(f.conversation->systemPrompt(), QString());
    }

    // --- Saved permission rules ----------------------------------------------------------------

    void rulesRows()
    {
        ChatFixture f;
        AllowedPermissionsModel model;
        model.setConversation(f.context, f.conversation);
        QCOMPARE(model.count(), 0);

        // Rules saved by a turn while the sheet is open show at once.
        QSignalSpy count(&model, &AllowedPermissionsModel::countChanged);
        // Set on the record without a save: the model follows the record itself, and three rules
        // arriving together make one countChanged.
        f.conversation->setPermissionRules({{QStringLiteral("shell"), QStringLiteral("git status")},
                                            {QStringLiteral("web_fetch"), QString()},
                                            {QStringLiteral("no_such_tool"), QStringLiteral("x")}});
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.index(0).data(AllowedPermissionsModel::ToolRole).toString(), QStringLiteral("shell"));
        QCOMPARE(model.index(0).data(AllowedPermissionsModel::PatternRole).toString(), QStringLiteral("git status"));
        QCOMPARE(model.index(1).data(AllowedPermissionsModel::PatternRole).toString(), QString());
        QVERIFY(!model.index(0).data(AllowedPermissionsModel::TitleRole).toString().isEmpty());
        // An unknown tool shows its own name and the generic tool symbol.
        QCOMPARE(model.index(2).data(AllowedPermissionsModel::TitleRole).toString(), QStringLiteral("no_such_tool"));
        QCOMPARE(model.index(2).data(AllowedPermissionsModel::IconRole).toString(), QStringLiteral("wrench.and.screwdriver"));

        // Stored rules that cannot be read count as none.
        f.conversation->setPermissionRulesData(QByteArray("{not json"));
        QCOMPARE(model.count(), 0);
    }

    void revoking_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("kept"); // indices into the stored rules below
        // 0 shell/ls, 1 shell/git status, 2 shell/ls (a duplicate), 3 write_file/""
        QTest::newRow("one rule goes, the others keep their order") << 1 << QList<int>{0, 2, 3};
        // Rule 0 equals rule 2 in tool and pattern, so revoking row 0 removes both and keeps 1 and
        // 3.
        QTest::newRow("duplicates go together") << 0 << QList<int>{1, 3};
        QTest::newRow("empty pattern") << 3 << QList<int>{0, 1, 2};
    }
    void revoking()
    {
        QFETCH(int, row);
        QFETCH(QList<int>, kept);
        ChatFixture f;
        const QList<PermissionRule> stored{{QStringLiteral("shell"), QStringLiteral("ls")},
                                           {QStringLiteral("shell"), QStringLiteral("git status")},
                                           {QStringLiteral("shell"), QStringLiteral("ls")},
                                           {QStringLiteral("write_file"), QString()}};
        f.conversation->setPermissionRules(stored);
        // A mode set beforehand shows that revoking rewrites the rules and leaves the
        // conversation's permission mode as it was.
        f.conversation->setPermissionMode(AgentPermissionMode::acceptEdits);
        QVERIFY(f.context->save());
        AllowedPermissionsModel model;
        model.setConversation(f.context, f.conversation);

        QVERIFY(model.revoke(row));
        QList<PermissionRule> expected;
        for (int i : std::as_const(kept))
            expected << stored.at(i);
        QCOMPARE(rulesOf(model), expected);
        QCOMPARE(f.conversation->permissionRules(), expected);
        QCOMPARE(f.conversation->permissionMode(), AgentPermissionMode::acceptEdits);
        // revoke() saves by itself, with no separate close step, so nothing is pending afterwards.
        QVERIFY(!f.context->hasChanges());
    }

    // Revoking the last rule clears the stored data and empties the section.
    void revokingTheLastRule()
    {
        ChatFixture f;
        f.conversation->setPermissionRules({{QStringLiteral("shell"), QStringLiteral("ls")}});
        QVERIFY(f.context->save());
        AllowedPermissionsModel model;
        model.setConversation(f.context, f.conversation);
        QVERIFY(model.revoke(0));
        QCOMPARE(model.count(), 0);
        // With no rules left the stored data becomes an absent value, not an encoded empty list.
        QVERIFY(!f.conversation->permissionRulesData().has_value());
        QVERIFY(!f.context->hasChanges());
        QVERIFY(!model.revoke(0));
    }

    // A failed save is logged and rolled back: the rule is back in the list.
    void aFailedRevokeRollsBack()
    {
        ChatFixture f;
        const QList<PermissionRule> stored{{QStringLiteral("shell"), QStringLiteral("ls")},
                                           {QStringLiteral("web_fetch"), QStringLiteral("example.com")}};
        f.conversation->setPermissionRules(stored);
        // This save has to come before the hook is installed; it gives the rollback a committed
        // state with both rules to return to.
        QVERIFY(f.context->save());
        AllowedPermissionsModel model;
        model.setConversation(f.context, f.conversation);
        LogCapture log;
        // The hook throws just before the commit, standing in for a full disk. revoke() has to
        // catch the error and return false rather than let it escape into the caller.
        f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        QVERIFY(!model.revoke(0));
        QCOMPARE(rulesOf(model), stored);
        QCOMPARE(f.conversation->permissionRules(), stored);
        bool logged = false;
        for (const LogCapture::Line &line : log.lines())
            logged = logged || line.type == QtWarningMsg || line.type == QtCriticalMsg;
        QVERIFY(logged);
    }
};

HALVERN_TEST(ConversationOptionsTest)
#include "ConversationOptionsTest.moc"
