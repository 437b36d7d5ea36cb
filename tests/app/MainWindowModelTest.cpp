/*
 * Drives MainWindowModel, the state behind one main window, over an in-memory store and checks
 * what it selects, lists, searches, renames and deletes. WindowFixture supplies the store, the
 * account and a message search that logs its texts and can be made to wait. Tests save records
 * through the main context and then read the list through the item model's roles, so they see what
 * a view would see. Mode, active tab and remembered selection pass through the shared standard
 * defaults, which are emptied before each test. Searches run after a pause, so tests wait for
 * their result, whereas clearing the field is checked at once.
 */
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "app/navigation/MacChatMode.h"
#include "app/window/ConversationListModel.h"
#include "app/window/MainWindowModel.h"
#include "chat/controller/NewConversationModelPolicy.h"
#include "model/account/AccountStore.h"
#include "model/records/ProviderRecord.h"
#include "model/media/LocalDataClearing.h"
#include "platform/async/OneShot.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// One main window over a fresh in-memory space, with a counted message search. A held search
// answers only when its text's answer is given, as a search reading a large store would.
struct WindowFixture {
    // Windows made from one fixture share this store, which is how a test closes a window and
    // opens another over the same conversations.
    std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
    AccountStore account{UserDefaults::standard()};
    // Texts in the order their searches really started, so keystrokes swallowed by the pause do
    // not appear.
    QStringList searches;
    // Read when a search runs, not when the text is set, so it has to be filled before the pause
    // ends.
    QSet<QUuid> matches;
    bool holdSearches = false;
    // Keyed by search text. Looking up a text that is not there creates its answer, so a test and
    // the search can reach it in either order.
    QHash<QString, OneShot<QSet<QUuid>>> answers;
    // Keeps the token each search was given, so a test can see whether the window cancelled it.
    QHash<QString, CancelToken> tokens;

    // The search closure captures the fixture, so the fixture must outlive the window. Tests
    // declare it first, which makes it the last to be destroyed.
    std::unique_ptr<MainWindowModel> make()
    {
        return std::make_unique<MainWindowModel>(account, container->mainContext(), UserDefaults::standard(),
                                                 [this](const QString &text, CancelToken cancel) { return search(text, cancel); });
    }
    // The parameters are taken by value because a coroutine may still be suspended when the
    // caller's string is gone.
    QCoro::Task<QSet<QUuid>> search(QString text, CancelToken cancel)
    {
        searches << text;
        tokens.insert(text, cancel);
        if (!holdSearches)
            co_return matches;
        // Copied out of the hash before waiting: a search for another text inserts into the hash
        // meanwhile, which could invalidate a reference. Setting the entry in the hash still wakes
        // this copy.
        const OneShot<QSet<QUuid>> answer = answers[text];
        QSet<QUuid> found = co_await answer.wait();
        co_return found;
    }
    // With withMessage false the result is a blank conversation, the kind the list leaves out
    // unless a system prompt is set later.
    ConversationRecord *addConversation(const QString &title, const QDateTime &updated, bool withMessage = true)
    {
        auto *conversation = container->mainContext()->insert(newConversation(title));
        conversation->setUpdatedAt(updated);
        if (withMessage)
            container->mainContext()->insert(newMessage(conversation, QStringLiteral("hello")));
        // Windows follow saves, so a record that was inserted but not saved might not show up in
        // the list yet.
        container->mainContext()->save();
        return conversation;
    }
    // Reads titles through the model's index and role, so it shows the order and the filtering as
    // well as the text.
    QStringList listTitles(MainWindowModel &model)
    {
        QStringList out;
        auto *list = model.conversationList();
        for (int row = 0; row < list->rowCount(); ++row)
            out << list->data(list->index(row), ConversationListModel::TitleRole).toString();
        return out;
    }
};

// The window model passes ids around without braces. The default QUuid text has them and would
// never compare equal.
QString idText(const ConversationRecord *conversation)
{
    return conversation->id().toString(QUuid::WithoutBraces);
}

} // namespace

class MainWindowModelTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UserDefaults::standard().removeAll(); }
    // A test may install closures that refer to its local variables. Qt Test runs this after a
    // failed test too, so they cannot be called once those locals are gone.
    void cleanup() { ClearingServices::install({}); }

    void appearingOpensOneBlankConversationAndReusesIt()
    {
        WindowFixture f;
        f.addConversation("Old", QDateTime::currentDateTime().addDays(-30));
        auto model = f.make();
        model->appear();
        QCOMPARE(model->selectionKind(), QStringLiteral("conversation"));
        // One is "Old" and the other is the blank conversation that appear() made.
        QCOMPARE(f.container->mainContext()->fetch<ConversationRecord>().size(), 2);
        // The blank one is not listed, and a new chat reuses it.
        QCOMPARE(f.listTitles(*model), QStringList{"Old"});
        const QString first = model->selectedConversationID();
        model->newConversation();
        QCOMPARE(model->selectedConversationID(), first);
        QCOMPARE(f.container->mainContext()->fetch<ConversationRecord>().size(), 2);
    }

    // A window opened again shows the conversation the last one showed in the same data space;
    // one deleted meanwhile, or kept for another space, gives a new chat instead.
    void appearingReopensTheConversationOfTheLastRun()
    {
        WindowFixture f;
        auto *older = f.addConversation("Older", QDateTime::currentDateTime().addDays(-3));
        const QString olderID = idText(older);
        // Gives the second window a more recent candidate, so reopening "Older" proves that the
        // selection was remembered and not picked by date.
        f.addConversation("Newer", QDateTime::currentDateTime().addDays(-1));
        {
            // The scope destroys the first window before the second is made, as closing and
            // opening the app would.
            auto first = f.make();
            first->appear();
            first->selectConversation(olderID);
        }
        auto second = f.make();
        second->appear();
        QCOMPARE(second->selectedConversationID(), olderID);

        auto otherSpace = f.make();
        // Set before appear(), because that is when the window decides what to open.
        otherSpace->setSpaceID(QStringLiteral("42"));
        otherSpace->appear();
        QVERIFY(otherSpace->selectedConversationID() != olderID);
        QCOMPARE(otherSpace->selectionKind(), QStringLiteral("conversation"));

        // The remembered id now names a conversation that no longer exists. The third window has
        // to notice this and not select a dead id.
        f.container->mainContext()->remove(older);
        QVERIFY(f.container->mainContext()->save());
        auto third = f.make();
        third->appear();
        QCOMPARE(third->selectionKind(), QStringLiteral("conversation"));
        QVERIFY(third->selectedConversationID() != olderID);
    }

    // A long list leaves out exactly the blank conversations (no message, no system prompt),
    // found for the whole list at once; one that a later save empties leaves it too.
    void aLongListLeavesOutTheBlankConversations()
    {
        WindowFixture f;
        const QDateTime now = QDateTime::currentDateTime();
        QStringList expected;
        ConversationRecord *emptiedLater = nullptr;
        for (int i = 0; i < 60; ++i) {
            const QString title = QStringLiteral("C%1").arg(i);
            // Picks 3, 10, 17 and so on up to 59, nine of the 60. Number 10 gets a system prompt
            // below and is listed after all, so eight are left out and 52 remain.
            const bool blank = i % 7 == 3;
            // Each conversation is an hour older than the one before it, so the order of creation
            // is already the order of the list, and expected can simply be appended to.
            auto *conversation = f.addConversation(title, now.addSecs(-3600 * i), !blank);
            if (blank && i == 10) {
                conversation->setSystemPrompt(QStringLiteral("Be brief."));
                f.container->mainContext()->save();
            }
            if (!blank || i == 10)
                expected << title;
            // 20 leaves a remainder of 6 when divided by 7, so this conversation starts with a
            // message and is listed until that message is removed.
            if (i == 20)
                emptiedLater = conversation;
        }
        auto model = f.make();
        QCOMPARE(f.listTitles(*model), expected);
        auto context = f.container->mainContext();
        // Removes the one message of C20. The conversation record itself is not touched, yet the
        // save must take its row out.
        for (MessageRecord *message : context->fetch<MessageRecord>(
                 FetchDescriptor().whereEqual(MessageRecord::Conversation, emptiedLater->id())))
            context->remove(message);
        QVERIFY(context->save());
        expected.removeOne(QStringLiteral("C20"));
        QCOMPARE(f.listTitles(*model), expected);
    }

    // Every path that opens a blank conversation starts it on a model the user can use: a new
    // chat, the replacement after deleting the selected chat, and the window opened again.
    void blankConversationsStartOnAUsableModel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("expected");
        // Four paths, each with and without a remembered model, give eight rows.
        for (const char *path : {"new chat", "after delete", "reopened window", "mode change"}) {
            // With nothing remembered the provider's first model is expected, m1. The second row
            // remembers m2, which the default choice would not give.
            QTest::addRow("%s, first model", path) << path << false << "m1";
            QTest::addRow("%s, last picked", path) << path << true << "m2";
        }
    }
    void blankConversationsStartOnAUsableModel()
    {
        QFETCH(QString, path);
        QFETCH(bool, remembered);
        QFETCH(QString, expected);
        WindowFixture f;
        // A plain pointer is enough here, since the fixture's container keeps the context alive
        // for the whole test.
        auto *context = f.container->mainContext().get();
        auto *provider = context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), QStringLiteral("Loopback"), ProviderKind::openAI, ProviderCategory::chat, QString(),
            QList<ModelOption>{{"m1", "m1", false, false, {}}, {"m2", "m2", false, false, {}}}, true,
            QStringLiteral("Loopback"), QDateTime::currentDateTimeUtc()));
        // A blank chat made before the provider existed, as on a fresh profile.
        auto *early = context->insert(newConversation(QStringLiteral("Blank")));
        context->save();
        // Has to happen before the window is made and opens its conversation, so that the choice
        // is there to be read.
        if (remembered)
            NewConversationModelPolicy::rememberLastChatModel(UserDefaults::standard(), provider->id(), "m2");
        auto model = f.make();

        if (path == "new chat") {
            model->newConversation();
        } else if (path == "after delete") {
            auto *used = f.addConversation("Used", QDateTime::currentDateTime());
            model->selectConversation(idText(used));
            // With the early blank conversation gone, deleting the selected one cannot fall back
            // on it, so a new conversation must be made and given a model.
            context->remove(early);
            context->save();
            model->deleteConversation(used);
        } else if (path == "reopened window") {
            // The first window opens a conversation and is destroyed. The second must show one
            // with a usable model, whether it made it or found it.
            model->appear();
            model.reset();
            model = f.make();
            model->appear();
        } else {
            // Appearing opens a conversation in chat mode first. The switch to code then replaces
            // the selection, and that replacement is what gets checked.
            model->appear();
            model->setChatModeRaw(QStringLiteral("code"));
        }
        const QString selected = model->selectedConversationID();
        QVERIFY(!selected.isEmpty());
        ConversationRecord *conversation = nullptr;
        // The window exposes only an id text, so the record is found by comparing that text with
        // each stored conversation.
        for (auto *c : context->fetch<ConversationRecord>())
            if (idText(c) == selected)
                conversation = c;
        QVERIFY(conversation);
        QCOMPARE(conversation->providerID(), std::optional<QUuid>(provider->id()));
        QCOMPARE(conversation->modelID(), expected);
    }

    // The blank chat shown before any provider existed takes a model when providers are saved,
    // so its no-model hint goes; a chat with messages keeps what it has.
    void theBlankChatTakesAModelOnceOneExists()
    {
        WindowFixture f;
        auto *context = f.container->mainContext().get();
        auto *used = f.addConversation("Used", QDateTime::currentDateTime());
        auto model = f.make();
        model->appear();
        ConversationRecord *blank = nullptr;
        // The selected conversation is the blank one that appear() made. The check that follows
        // makes sure it is not "Used", or the rest would prove nothing.
        for (auto *c : context->fetch<ConversationRecord>())
            if (idText(c) == model->selectedConversationID())
                blank = c;
        QVERIFY(blank && blank != used);
        QCOMPARE(blank->providerID(), std::nullopt);

        // The age in seconds sets the time stamp back, so "First" is a minute older than "Second"
        // however fast the test runs.
        const auto addProvider = [context](const QString &name, const QString &modelID, qint64 age) {
            return context->insert(std::make_unique<ProviderRecord>(
                QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QString(),
                QList<ModelOption>{{modelID, modelID, false, false, {}}}, true, name,
                QDateTime::currentDateTimeUtc().addSecs(-age)));
        };
        ProviderRecord *first = addProvider("First", "f1", 60);
        QVERIFY(context->save());
        addProvider("Second", "s1", 0);
        QVERIFY(context->save());
        // The first save gave the blank chat "f1". The second provider was saved afterwards and
        // must not take over a chat that already has a model.
        QCOMPARE(blank->providerID(), std::optional<QUuid>(first->id()));
        QCOMPARE(blank->modelID(), QStringLiteral("f1"));
        // Having no provider is not enough to be given one: this conversation has a message, so
        // its settings are left alone.
        QCOMPARE(used->providerID(), std::nullopt);
        QCOMPARE(model->selectedConversationID(), idText(blank));
    }

    void rowsAreGroupedByDayNewestFirst()
    {
        WindowFixture f;
        const QDateTime now = QDateTime::currentDateTime();
        // Added in an order that matches neither newest first nor oldest first, so the list must
        // really sort. The three dates fall into three different groups.
        f.addConversation("Earlier", now.addDays(-40));
        f.addConversation("Today", now.addSecs(-60));
        f.addConversation("Week", now.addDays(-3));
        auto model = f.make();
        auto *list = model->conversationList();
        QCOMPARE(f.listTitles(*model), (QStringList{"Today", "Week", "Earlier"}));
        QCOMPARE(list->data(list->index(0), ConversationListModel::GroupKeyRole).toString(), "mac.group.today");
        QCOMPARE(list->data(list->index(1), ConversationListModel::GroupKeyRole).toString(), "mac.group.week");
        QCOMPARE(list->data(list->index(2), ConversationListModel::GroupKeyRole).toString(), "mac.group.earlier");
    }

    void previewPicksLatestMessageFirstAmongTies()
    {
        WindowFixture f;
        auto *conversation = f.container->mainContext()->insert(newConversation("C"));
        QCOMPARE(conversationPreview(*conversation).isEmpty(), false); // the empty-preview text
        f.container->mainContext()->insert(newMessage(conversation, "late-first", 3000));
        // The older message goes between the two that share a time, so neither the first nor the
        // last insertion alone gives the answer by rule.
        f.container->mainContext()->insert(newMessage(conversation, "early", 1000));
        f.container->mainContext()->insert(newMessage(conversation, "late-second", 3000));
        // The order of messages() is not assumed here. The test takes the first message stamped
        // 3000 in whatever order comes back and expects the preview to choose the same one.
        const QList<MessageRecord *> order = conversation->messages();
        QString firstLate;
        for (MessageRecord *m : order)
            if (m->createdAt() == at(3000) && firstLate.isEmpty())
                firstLate = m->content();
        QCOMPARE(conversationPreview(*conversation), firstLate);
    }

    // A row shows one line: a long message gives only its start, line breaks as spaces, and never
    // half of a character of two code units.
    void previewIsTheStartOfTheMessageAsOneLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("preview");
        // One repeat is 25 characters: 10 for the heading line, 2 line breaks, 12 for the sentence
        // and 1 line break. 500 divided by 25 gives the 20 pairs expected below, out of 20000.
        const QString longText = QStringLiteral("## Heading\n\nA paragraph.\n").repeated(20000);
        QTest::newRow("short, two lines") << QStringLiteral("milk\nand bread") << QStringLiteral("milk and bread");
        // The words of the Markdown, not its marks: 500 characters hold the block pair 20 times.
        QTest::newRow("long") << longText << QStringList(20, QStringLiteral("Heading A paragraph.")).join(u' ');
        QTest::newRow("heading and emphasis") << QStringLiteral("# Plan\n\nSome **bold** and `code` _here_")
                                              << QStringLiteral("Plan Some bold and code here");
        QTest::newRow("list") << QStringLiteral("- one\n- two") << QStringLiteral("one two");
        // A message with empty text gives an empty preview. That differs from a conversation with
        // no message at all, which shows a placeholder text.
        QTest::newRow("empty") << QString() << QString();
        const QString emoji = QStringLiteral("\U0001F600");
        // The emoji takes two UTF-16 units, so the limit falls between them. The whole character
        // is dropped and the preview ends one unit short of the limit.
        const QString cut = QString(kPreviewLength - 1, u'a') + emoji + QStringLiteral("tail");
        QTest::newRow("pair at the cut") << cut << QString(kPreviewLength - 1, u'a');
        // Two units fewer plus the emoji's two make exactly kPreviewLength, so nothing may be cut.
        const QString fits = QString(kPreviewLength - 2, u'a') + emoji;
        QTest::newRow("pair just fits") << fits << fits;
    }
    void previewIsTheStartOfTheMessageAsOneLine()
    {
        QFETCH(QString, content);
        QFETCH(QString, preview);
        WindowFixture f;
        auto *conversation = f.container->mainContext()->insert(newConversation("C"));
        f.container->mainContext()->insert(newMessage(conversation, content, 3000));
        QCOMPARE(conversationPreview(*conversation), preview);
    }

    // A title that is the first message cut short ends in "…"; one the user gave stays as it is.
    void rowTitlesSayWhenTheyAreCut_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString message = QStringLiteral("Please help me write a letter to my landlord");
        // The first 24 characters are "Please help me write a l". The title equals that start of a
        // longer message, so the ellipsis is added.
        QTest::newRow("cut") << message.left(24) << message << message.left(24) + QChar(0x2026);
        // The title is the whole message, so nothing was cut and no ellipsis may appear.
        QTest::newRow("whole message") << QStringLiteral("Short question") << QStringLiteral("Short question")
                                       << QStringLiteral("Short question");
        // Being a prefix of the message is not enough: six characters are not the length of an
        // automatic cut, so this counts as a title the user chose.
        QTest::newRow("renamed") << QStringLiteral("Please") << message << QStringLiteral("Please");
        // Exactly 24 characters long but not the start of the message. Length alone must not add
        // the ellipsis either.
        QTest::newRow("24 characters of something else") << QStringLiteral("A title of my own choice") << message
                                                         << QStringLiteral("A title of my own choice");
    }
    void rowTitlesSayWhenTheyAreCut()
    {
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        WindowFixture f;
        auto *conversation = f.container->mainContext()->insert(newConversation(title));
        f.container->mainContext()->insert(newMessage(conversation, message, 1000));
        // A later message with other words makes sure the title is compared with the first message
        // and not with the latest.
        f.container->mainContext()->insert(newMessage(conversation, QStringLiteral("A reply"), 2000));
        QVERIFY(f.container->mainContext()->save());
        // Checked twice, once on the function and once through the list, so that the row is known
        // to use the same rule.
        QCOMPARE(conversationRowTitle(*conversation), shown);
        auto model = f.make();
        QCOMPARE(f.listTitles(*model), QStringList{shown});
    }

    // A save that touched one conversation changes that row only: no reset, no rows in or out,
    // the other rows' previews untouched; a conversation that became the newest moves up.
    void saveUpdatesTouchedRowInPlace()
    {
        WindowFixture f;
        const QDateTime now = QDateTime::currentDateTime();
        // The three times lie 100 seconds apart, which fixes the starting rows: Newest 0, Middle
        // 1, Older 2.
        auto *older = f.addConversation("Older", now.addSecs(-300));
        auto *middle = f.addConversation("Middle", now.addSecs(-200));
        f.addConversation("Newest", now.addSecs(-100));
        auto model = f.make();
        auto *list = model->conversationList();
        QCOMPARE(f.listTitles(*model), (QStringList{"Newest", "Middle", "Older"}));
        const auto preview = [list](int row) { return list->data(list->index(row), ConversationListModel::PreviewRole).toString(); };
        QCOMPARE(preview(1), QStringLiteral("hello"));

        // The spies are connected after the list has been filled, so they count just what the
        // saves below cause.
        QSignalSpy resets(list, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(list, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
        auto context = f.container->mainContext();
        // Only a message is added and the conversation's own update time stays as it was. The row
        // therefore keeps its place and reports a change at 1.
        context->insert(newMessage(middle, "a newer line", now.toMSecsSinceEpoch()));
        QVERIFY(context->save());
        QCOMPARE(changed.size(), 1);
        // The first and the last changed index are both row 1, so the signal covers that row and
        // no neighbour.
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 1);
        QCOMPARE(preview(0), QStringLiteral("hello"));
        QCOMPARE(preview(1), QStringLiteral("a newer line"));
        QCOMPARE(resets.size() + inserted.size() + removed.size() + moved.size(), 0);

        // Touched and made the newest: the row moves to the top and shows its new title.
        changed.clear();
        // now is later than the 100 seconds ago of "Newest", so this conversation goes from row 2
        // to row 0.
        older->setUpdatedAt(now);
        older->setTitle("Oldest no more");
        QVERIFY(context->save());
        QCOMPARE(f.listTitles(*model), (QStringList{"Oldest no more", "Newest", "Middle"}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(resets.size() + inserted.size() + removed.size(), 0);
        QCOMPARE(changed.size(), 1);
        // The change is reported at row 0, the place after the move, not at row 2 where the
        // conversation was before.
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        // "Middle" was pushed from row 1 to row 2 and its preview has to travel with it.
        QCOMPARE(preview(2), QStringLiteral("a newer line"));

        // The blank chat's save leaves every row as it was.
        changed.clear();
        moved.clear();
        // Creates and saves a conversation that is not listed, so a view must receive no signal at
        // all.
        model->newConversation();
        QCOMPARE(f.listTitles(*model), (QStringList{"Oldest no more", "Newest", "Middle"}));
        QCOMPARE(resets.size() + inserted.size() + removed.size() + moved.size() + changed.size(), 0);

        // Its first message makes it a listed conversation: one row comes in.
        auto *blank = context->find<ConversationRecord>(QUuid(model->selectedConversationID()));
        QVERIFY(blank);
        context->insert(newMessage(blank, "first words", now.toMSecsSinceEpoch()));
        blank->setTitle("Fresh");
        // One second past now puts it above "Oldest no more", which was stamped with now itself.
        blank->setUpdatedAt(now.addSecs(1));
        QVERIFY(context->save());
        QCOMPARE(f.listTitles(*model), (QStringList{"Fresh", "Oldest no more", "Newest", "Middle"}));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(preview(0), QStringLiteral("first words"));
        QCOMPARE(resets.size() + removed.size(), 0);
    }

    // Rows follow a changing search by inserts and removals, in order, never by a reset.
    void filteringMovesRowsInAndOut()
    {
        WindowFixture f;
        const QDateTime now = QDateTime::currentDateTime();
        QList<ConversationRecord *> all;
        // Each chat is one second older than the one before, so they are listed from 0 to 5.
        for (int i = 0; i < 6; ++i)
            all << f.addConversation(QStringLiteral("Chat %1").arg(i), now.addSecs(-i));
        auto model = f.make();
        auto *list = model->conversationList();
        QSignalSpy resets(list, &QAbstractItemModel::modelReset);
        // Used with a text that occurs in no title, so the rows come from the message search
        // alone.
        f.matches = {all[1]->id(), all[4]->id()};
        model->setSearchText("nothing in a title");
        QTRY_COMPARE(f.listTitles(*model), (QStringList{"Chat 1", "Chat 4"}));
        // Chat 1 has to leave, 0 and 5 have to come in, and 4 stays. The change thus needs a
        // removal and inserts both before and after a row that is kept.
        f.matches = {all[0]->id(), all[4]->id(), all[5]->id()};
        model->setSearchText("nothing in a title either");
        QTRY_COMPARE(f.listTitles(*model), (QStringList{"Chat 0", "Chat 4", "Chat 5"}));
        model->clearSearch();
        // No waiting here: clearing the search restores the full list before the call returns.
        QCOMPARE(f.listTitles(*model), (QStringList{"Chat 0", "Chat 1", "Chat 2", "Chat 3", "Chat 4", "Chat 5"}));
        QCOMPARE(resets.size(), 0);
    }

    // A keystroke cancels the search still reading for the text before it, and what that search
    // finds afterwards, sooner or later than the newer one, changes nothing.
    void aLaterKeystrokeCancelsAnEarlierSearch_data()
    {
        QTest::addColumn<bool>("olderAnswersFirst");
        QTest::newRow("older answers first") << true;
        QTest::newRow("older answers last") << false;
    }
    void aLaterKeystrokeCancelsAnEarlierSearch()
    {
        QFETCH(bool, olderAnswersFirst);
        WindowFixture f;
        auto *alpha = f.addConversation("One", QDateTime::currentDateTime());
        auto *beta = f.addConversation("Two", QDateTime::currentDateTime().addSecs(-10));
        auto model = f.make();
        f.holdSearches = true;
        model->setSearchText("alp");
        // Waits until the search has really started. Without this the next text would just replace
        // the first during the pause, and nothing would be there to cancel.
        QTRY_COMPARE(f.searches, QStringList{"alp"});
        model->setSearchText("bet");
        // The cancel comes with the keystroke itself, before the new search has begun, so this is
        // checked without waiting.
        QVERIFY(f.tokens.value("alp").isCancelled());
        QTRY_COMPARE(f.searches, (QStringList{"alp", "bet"}));
        QVERIFY(!f.tokens.value("bet").isCancelled());
        // Answers a search that is already cancelled. If the window took the answer, the list
        // would show "One".
        const auto answerOlder = [&] { f.answers["alp"].set({alpha->id()}); };
        if (olderAnswersFirst)
            answerOlder();
        f.answers["bet"].set({beta->id()});
        if (!olderAnswersFirst)
            answerOlder();
        // The text counts as settled once its own answer has arrived. Neither title contains "alp"
        // or "bet", so the rows show whose answer was used.
        QTRY_COMPARE(model->debouncedSearch(), QStringLiteral("bet"));
        QCOMPARE(f.listTitles(*model), QStringList{"Two"});
        // Emptying the field cancels a search still reading, whose answer is then dropped.
        model->setSearchText("one");
        // The third entry means that the search for "one" is now waiting for its answer, the state
        // that clearing has to deal with.
        QTRY_COMPARE(f.searches.size(), 3);
        model->clearSearch();
        QVERIFY(f.tokens.value("one").isCancelled());
        f.answers["one"].set({alpha->id()});
        // Gives a late answer the chance to be delivered, so that the checks below would notice if
        // it were applied.
        QCoreApplication::processEvents();
        QCOMPARE(model->debouncedSearch(), QString());
        QCOMPARE(f.listTitles(*model), (QStringList{"One", "Two"}));
    }

    // A text that folds to nothing (a lone accent) is in no title: only the message search's
    // answer (none) counts.
    void textThatFoldsToNothingMatchesNoTitle()
    {
        WindowFixture f;
        f.addConversation("Café", QDateTime::currentDateTime());
        auto model = f.make();
        // A lone combining accent, without a letter to sit on. Once folded it is empty, and an
        // empty text is contained in every string, so a plain title comparison would list
        // everything.
        model->setSearchText(QString::fromUtf8("\u0301"));
        // Waits until the search has settled, since the full list is still shown before that.
        QTRY_VERIFY(!model->debouncedSearch().isEmpty());
        QVERIFY(f.listTitles(*model).isEmpty());
        QVERIFY(model->showsNoResults());
    }

    // The shown matches follow the stored messages, as the titles do: a message saved after the
    // search settled with no match is listed as soon as it is saved, while the text stays.
    void matchesFollowMessagesSavedLater()
    {
        WindowFixture f;
        auto *early = f.addConversation("Early", QDateTime::currentDateTime());
        auto *other = f.addConversation("Other", QDateTime::currentDateTime().addSecs(-10));
        // Made without the fixture's counted search, so the window uses its own search over the
        // stored messages. With the fixed matches of the fixture, a saved message could not change
        // the result.
        auto model = std::make_unique<MainWindowModel>(f.account, f.container->mainContext(), UserDefaults::standard());
        model->setSearchText("latecomer");
        QTRY_COMPARE(model->debouncedSearch(), QStringLiteral("latecomer"));
        // No match must be the settled state first, so that the row appearing later can only come
        // from the saved message.
        QTRY_VERIFY(model->showsNoResults());
        ModelContext &context = *f.container->mainContext();
        context.insert(newMessage(early, QStringLiteral("a latecomer arrives")));
        QVERIFY(context.save());
        QTRY_COMPARE(f.listTitles(*model), QStringList{"Early"});
        QVERIFY(!model->showsNoResults());
        // A save that removes the match takes the row away again; other saves leave it.
        context.insert(newMessage(other, QStringLiteral("nothing here")));
        QVERIFY(context.save());
        // A wait is needed to prove that nothing changes: comparing right after the save would
        // pass before a refresh had the chance to drop the row.
        QTest::qWait(400);
        QCOMPARE(f.listTitles(*model), QStringList{"Early"});
        // An empty descriptor fetches the messages of all conversations. Only the one with the
        // searched word is removed, so the other saved messages stay.
        for (MessageRecord *message : context.fetch<MessageRecord>(FetchDescriptor()))
            if (message->content().contains(QLatin1String("latecomer")))
                context.remove(message);
        QVERIFY(context.save());
        QTRY_VERIFY(model->showsNoResults());
    }

    void quickKeystrokesMakeOneSearch()
    {
        WindowFixture f;
        f.addConversation("Alpha", QDateTime::currentDateTime());
        auto *beta = f.addConversation("Beta", QDateTime::currentDateTime().addSecs(-10));
        auto model = f.make();
        f.matches = {beta->id()};
        // The three calls run without returning to the event loop, so the pause cannot end between
        // them and just the last text is searched.
        model->setSearchText("a");
        model->setSearchText("al");
        model->setSearchText("alp");
        // The list does not change before the pause.
        QCOMPARE(f.listTitles(*model).size(), 2);
        QTRY_COMPARE(f.searches, QStringList{"alp"});
        QCOMPARE(model->debouncedSearch(), QStringLiteral("alp"));
        // "Alpha" by title (case ignored), "Beta" through its messages.
        QCOMPARE(f.listTitles(*model), (QStringList{"Alpha", "Beta"}));
        // Now neither a title nor a message matches "zzz", which is what turns on the no-results
        // state.
        f.matches = {};
        model->setSearchText("zzz");
        QTRY_VERIFY(model->showsNoResults());
        QVERIFY(f.listTitles(*model).isEmpty());
        // Emptying the field shows everything at once.
        model->clearSearch();
        QCOMPARE(model->debouncedSearch(), QString());
        QCOMPARE(f.listTitles(*model).size(), 2);
        QVERIFY(!model->showsNoResults());
    }

    void renameTrimsAndIgnoresBlankText()
    {
        WindowFixture f;
        // A fixed old time, so that any change of the update time by a rename shows.
        auto *c = f.addConversation("Old", at(1000));
        auto model = f.make();
        model->beginRename(idText(c));
        QCOMPARE(model->renameText(), QStringLiteral("Old"));
        // Trimmed, this is empty. The commit ends the rename but changes neither the title nor the
        // update time, so the row does not jump to the top of the list.
        model->setRenameText("   ");
        model->commitRename();
        QCOMPARE(c->title(), QStringLiteral("Old"));
        QCOMPARE(c->updatedAt(), at(1000));
        QVERIFY(model->renameTargetID().isEmpty());
        model->beginRename(idText(c));
        // The trimmed text is stored, without the spaces around it or the line break at the end.
        model->setRenameText("  New name \n");
        model->commitRename();
        QCOMPARE(c->title(), QStringLiteral("New name"));
        QVERIFY(c->updatedAt() > at(1000));
    }

    void deletingSelectedNeverReselectsIt()
    {
        WindowFixture f;
        QList<QUuid> cancelled;
        QList<QUuid> discarded;
        // Replaces the clearing services with two closures that log ids, so the test can see that
        // deleting calls both. cleanup() removes them again, as they refer to local lists.
        ClearingServices::install({[&](const QUuid &id) { cancelled << id; },
                                   [&](const QUuid &id) { discarded << id; }});
        auto *keep = f.addConversation("Keep", QDateTime::currentDateTime().addSecs(-100));
        auto *gone = f.addConversation("Gone", QDateTime::currentDateTime());
        // Copied now, because the record must not be used after the delete and its id is still
        // compared below.
        const QUuid goneID = gone->id();
        auto model = f.make();
        model->selectConversation(idText(gone));
        // Only marks the conversation as a candidate. It is removed when confirmDelete() is
        // called, which leaves room for asking the user.
        model->deleteSelectedItem();
        QCOMPARE(model->deleteCandidateID(), goneID.toString(QUuid::WithoutBraces));
        model->confirmDelete();
        QCOMPARE(cancelled, QList<QUuid>{goneID});
        QCOMPARE(discarded.size(), 1);
        QVERIFY(model->deleteCandidateID().isEmpty());
        QCOMPARE(model->selectionKind(), QStringLiteral("conversation"));
        // The new selection is neither the deleted conversation nor the remaining one, so it must
        // be a fresh blank chat, which the list does not show.
        QVERIFY(model->selectedConversationID() != goneID.toString(QUuid::WithoutBraces));
        QVERIFY(model->selectedConversationID() != idText(keep));
        QCOMPARE(f.listTitles(*model), QStringList{"Keep"});

        // Deleting one that is not selected keeps the selection.
        const QString selected = model->selectedConversationID();
        // Names a conversation that is not selected, unlike deleteSelectedItem(), so the selection
        // has no reason to move.
        model->beginDelete(idText(keep));
        model->confirmDelete();
        QCOMPARE(model->selectedConversationID(), selected);
        QVERIFY(f.listTitles(*model).isEmpty());
    }

    void deleteCommandIgnoresBlankConversation()
    {
        WindowFixture f;
        auto model = f.make();
        model->appear();
        // The selection is the blank conversation that appear() made. The command asks no question
        // about it, so no candidate is set.
        model->deleteSelectedItem();
        QVERIFY(model->deleteCandidateID().isEmpty());
    }

    void navigatingToVideoFromCodeModeSwitchesToChat()
    {
        WindowFixture f;
        // Stored before the window is made, so that it starts in code mode.
        storeMacChatMode(MacChatMode::code);
        auto model = f.make();
        model->appear();
        model->setSearchText("x");
        model->navigateTo("video");
        // Navigation to video leaves code mode, empties the search field and stores the tab, so
        // all three are checked along with the selection.
        QCOMPARE(model->chatModeRaw(), QStringLiteral("chat"));
        QCOMPARE(model->searchText(), QString());
        QCOMPARE(model->selectionKind(), QStringLiteral("video"));
        QCOMPARE(UserDefaults::standard().string("active_tab"), std::optional<QString>("video"));
    }

    void conversationDestinationKeepsRoleplayMode()
    {
        WindowFixture f;
        auto *c = f.addConversation("C", QDateTime::currentDateTime());
        storeMacChatMode(MacChatMode::roleplay);
        auto model = f.make();
        model->appear();
        QCOMPARE(model->selectionKind(), QString()); // nothing is opened in roleplay mode
        QCOMPARE(model->searchPlaceholderKey(), QStringLiteral("roleplay.search"));
        // The placeholder follows the destination and not just the mode: on the library page it
        // asks for characters.
        model->navigateTo("roleplayLibrary");
        QCOMPARE(model->searchPlaceholderKey(), QStringLiteral("roleplay.search.characters"));
        // Opening a plain conversation would fit chat mode too, so this shows that the selection
        // does not switch the mode.
        model->selectConversation(idText(c));
        QCOMPARE(model->chatModeRaw(), QStringLiteral("roleplay"));
        QCOMPARE(model->selectedConversationID(), idText(c));
    }

    // Every way into the story setup makes a fresh request; the created story becomes the
    // selection and closing the sheet clears the request.
    void storySetupRequestsAndTheCreatedStory()
    {
        WindowFixture f;
        storeMacChatMode(MacChatMode::roleplay);
        auto model = f.make();
        model->appear();
        QSignalSpy changed(model.get(), &MainWindowModel::roleplaySetupChanged);

        // In roleplay mode this asks for the story setup instead of opening a blank chat, which
        // the count of zero conversations below confirms.
        model->newConversation();
        QVERIFY(model->roleplaySetup());
        QCOMPARE(model->roleplaySetup()->storyMode, true);
        QCOMPARE(model->roleplaySetup()->roleID, std::nullopt);
        const QString first = model->roleplaySetupID();
        QVERIFY(!first.isEmpty());
        QCOMPARE(f.container->mainContext()->fetch<ConversationRecord>().size(), 0); // no chat was made

        model->requestStorySetup(false);
        QCOMPARE(model->roleplaySetup()->storyMode, false);
        // Each request gets its own id, so a second request can be told from the first even while
        // the setup is open.
        QVERIFY(model->roleplaySetupID() != first);

        model->startStory("ann");
        QCOMPARE(model->roleplaySetup()->storyMode, true);
        QCOMPARE(model->roleplaySetup()->roleID, std::optional<QString>("ann"));
        model->startStory(QString());
        // An empty role is not the same as no role: startStory() passes on what it was given, and
        // only requests without a role leave it unset.
        QCOMPARE(model->roleplaySetup()->roleID, std::optional<QString>(QString()));
        // One signal for each request so far: newConversation, requestStorySetup and two calls of
        // startStory.
        QCOMPARE(changed.size(), 4);

        // Selects the story but leaves the request open. It is cleared by closeStorySetup(), so
        // both calls are needed.
        model->storyCreated("s-1");
        QCOMPARE(model->selectionKind(), QStringLiteral("story"));
        QCOMPARE(model->selectedStoryID(), QStringLiteral("s-1"));
        model->closeStorySetup();
        QVERIFY(!model->roleplaySetup());
        QCOMPARE(model->roleplaySetupID(), QString());
        model->closeStorySetup();
        // The first close adds the fifth signal. The second finds nothing to close and must stay
        // silent.
        QCOMPARE(changed.size(), 5);
        // The view is built from the open request, so without one there is nothing to make and the
        // result is null.
        QCOMPARE(model->makeStorySetupView(), nullptr);
    }

    // The menu's group chat and new character items exist only for a signed-in user; they open
    // the setup with story mode off and the new-character sheet.
    void groupChatActionNeedsTheAccount()
    {
        WindowFixture f;
        storeMacChatMode(MacChatMode::roleplay);
        auto model = f.make();
        model->appear();
        // An unset closure is how the window tells the menu that an item is off, so its presence
        // is tested and not its effect.
        QVERIFY(!model->windowActions().newGroupChat);
        // Setting a user name is enough for the account to count as signed in here.
        f.account.setUsername(QStringLiteral("mira"));
        // Taken again after signing in, because the closures depend on the account at the time
        // windowActions() is called.
        const MacWindowActions actions = model->windowActions();
        QVERIFY(actions.newGroupChat);
        actions.newGroupChat();
        QVERIFY(model->roleplaySetup());
        QCOMPARE(model->roleplaySetup()->storyMode, false);
        QVERIFY(actions.newCharacter);
        actions.newCharacter();
        QVERIFY(model->showingNewCharacter());
    }

    void modeChangeClearsSearchAndReplacesSelection()
    {
        WindowFixture f;
        auto model = f.make();
        model->appear();
        model->setSearchText("q");
        model->setChatModeRaw("roleplay");
        QCOMPARE(model->searchText(), QString());
        // Roleplay mode opens nothing by itself, so the selection is empty until code mode brings
        // back a conversation.
        QCOMPARE(model->selectionKind(), QString());
        model->setChatModeRaw("code");
        QCOMPARE(model->selectionKind(), QStringLiteral("conversation"));
        QCOMPARE(model->searchPlaceholderKey(), QStringLiteral("chats.search.placeholder"));
    }

    void settingsTabOpensSettingsOnceAndReverts()
    {
        WindowFixture f;
        auto model = f.make();
        model->appear();
        QSignalSpy opened(model.get(), &MainWindowModel::settingsRequested);
        // The tab is written straight to the defaults, as another part of the app would do it. The
        // window watches them and reacts within the call.
        UserDefaults::standard().setString("active_tab", "settings");
        QCOMPARE(opened.count(), 1);
        // Settings is not a page of the window, so the stored tab goes back to "chat". If it
        // stayed, a later write of the same value would change nothing and could not ask again.
        QCOMPARE(UserDefaults::standard().string("active_tab"), std::optional<QString>("chat"));
        UserDefaults::standard().setString("active_tab", "image");
        QCOMPARE(model->selectionKind(), QStringLiteral("image"));
        QCOMPARE(opened.count(), 1);
    }

    void openSettingsWritesPaneOnlyWhenGiven()
    {
        WindowFixture f;
        auto model = f.make();
        // A pane is stored first, so that a call without an argument can be seen to leave it
        // alone.
        UserDefaults::standard().setString("mac.settings.tab", "providers");
        model->openSettings();
        QCOMPARE(UserDefaults::standard().string("mac.settings.tab"), std::optional<QString>("providers"));
        model->openSettings("usage");
        QCOMPARE(UserDefaults::standard().string("mac.settings.tab"), std::optional<QString>("usage"));
    }
};

HALVERN_TEST(MainWindowModelTest)
#include "MainWindowModelTest.moc"
