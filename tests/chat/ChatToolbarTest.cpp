/*
 * Checks what the chat screen's toolbar and cost labels would show, straight on their models and
 * without loading QML. Each test builds a ChatFixture, fills its conversation with messages, makes
 * a view and hands the view, its message list or a single reply to the model under test. The cost
 * tests then change the records or the account's display and expect the models to follow by
 * themselves; since that display belongs to the whole process, they hold a guard that puts it
 * back. The toolbar tests bring the view into a state through selection, deletion, a scripted
 * reply or the user defaults, and read the resulting items from the toolbar model.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/cost/ConversationCost.h"
#include "chat/cost/ConversationCostBadgeModel.h"
#include "chat/cost/MessageCostModel.h"
#include "chat/screen/ChatToolbarModel.h"
#include "model/account/AccountStore.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace halvern;
using namespace halvern::test;
using AccountService::QuotaDisplay;

// Lets an optional amount travel through a test data column: messageLabel_data stores it by
// metatype and QFETCH reads it back, so that "unknown" and "0" stay different values.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// An assistant reply the service charged: request ids, and the amount once looked up.
MessageRecord *chargedReply(ChatFixture &f, std::optional<qint64> quota)
{
    // addMessage moves the fixture's clock on by one millisecond, so the id built from the clock
    // on the next line differs for every reply of the same fixture.
    MessageRecord *reply = f.addMessage(MessageRole::assistant, QStringLiteral("Answer"));
    reply->addChargeRequestIDs({QStringLiteral("req-%1").arg(f.clockMs)});
    // Set after the ids on purpose: adding request ids clears the amount, so the opposite order
    // would leave the reply waiting for its amount.
    reply->setChargedQuota(quota);
    return reply;
}

// The account store is the process's one; each test leaves it as it found it.
struct DisplayGuard {
    // Read when the guard is constructed, so a test has to declare the guard before it changes the
    // display. The destructor also runs when a failed QCOMPARE returns early from the test.
    QuotaDisplay saved = AccountStore::shared().quotaDisplay();
    ~DisplayGuard() { AccountStore::shared().setQuotaDisplay(saved); }
};

} // namespace

// The toolbar group's items by the screen's state, and the cost labels' sums.
class ChatToolbarTest : public QObject {
    Q_OBJECT

private slots:
    // --- Cost labels --------------------------------------------------------------------------

    void conversationCost_data()
    {
        // Each reply: -2 not charged, -1 charged and waiting for its amount, else the amount.
        QTest::addColumn<QList<qint64>>("replies");
        // Sum of the known amounts; a reply that still waits adds nothing to it.
        QTest::addColumn<qint64>("total");
        // Number of replies with request ids, whether their amount is known, zero or still
        // missing.
        QTest::addColumn<int>("charged");
        QTest::addColumn<bool>("pending");
        QTest::newRow("no messages") << QList<qint64>{} << qint64(0) << 0 << false;
        QTest::newRow("nothing charged") << QList<qint64>{-2, -2} << qint64(0) << 0 << false;
        QTest::newRow("a reply charged 0 still counts") << QList<qint64>{0} << qint64(0) << 1 << false;
        QTest::newRow("only reply waiting") << QList<qint64>{-1} << qint64(0) << 1 << true;
        // Of the five replies the first has no request ids and drops out. The other four count as
        // charged, 120 + 30 + 0 gives 150, and the -1 adds nothing but makes the whole sum
        // pending.
        QTest::newRow("mixed") << QList<qint64>{-2, 120, -1, 30, 0} << qint64(150) << 4 << true;
        QList<qint64> thousand;
        qint64 sum = 0;
        // The amounts start at 987654321 and grow by 7919, which brings the sum to 991609861500.
        // That is far outside 32 bits, so a narrower running total would show up here.
        for (int i = 0; i < 1000; ++i) {
            thousand.append(987654321LL + i * 7919);
            sum += thousand.last();
        }
        // One reply without a charge at the end: the expected count stays at 1000 and the sum is
        // already fixed.
        thousand.append(-2);
        QTest::newRow("1,000 replies, exact sum") << thousand << sum << 1000 << false;
        // The exact sum would lie 5 above the largest qint64. The total has to stop at the maximum
        // instead of overflowing, while both replies still count.
        QTest::newRow("sum stops at the integer range")
            << QList<qint64>{std::numeric_limits<qint64>::max() - 5, 10} << std::numeric_limits<qint64>::max() << 2 << false;
    }
    void conversationCost()
    {
        QFETCH(QList<qint64>, replies);
        QFETCH(qint64, total);
        QFETCH(int, charged);
        QFETCH(bool, pending);
        ChatFixture f;
        // A user message is part of the list as well and must not turn up in the charged count.
        f.addMessage(MessageRole::user, QStringLiteral("Question"));
        for (qint64 value : replies) {
            if (value == -2) {
                // An amount without request ids is not a charge of this conversation.
                f.addMessage(MessageRole::assistant, QStringLiteral("Local"))->setChargedQuota(99);
                continue;
            }
            // Only -1 becomes an empty optional; 0 is passed on as a known amount and therefore
            // does not make the sum pending.
            chargedReply(f, value == -1 ? std::nullopt : std::optional<qint64>(value));
        }
        auto view = f.makeView();
        const ConversationCost cost = ConversationCost::of(view->sortedMessageCache());
        QCOMPARE(cost.total, total);
        QCOMPARE(cost.chargedCount, charged);
        QCOMPARE(cost.isPending, pending);
        QCOMPARE(cost.hasCharges(), charged > 0);

        // The badge gets the same list and must report the same four results, so the model and the
        // plain calculation cannot drift apart unnoticed.
        ConversationCostBadgeModel badge;
        badge.setMessages(view->sortedMessageCache());
        QCOMPARE(badge.total(), total);
        QCOMPARE(badge.chargedCount(), charged);
        QCOMPARE(badge.isPending(), pending);
        QCOMPARE(badge.hasCharges(), charged > 0);
    }

    // The badge follows the amounts as the cost lookup writes them, and the account's display.
    void badgeFollowsChargesAndTheDisplay()
    {
        DisplayGuard guard;
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::standard());
        ChatFixture f;
        // Starts with request ids but no amount, which is how a reply looks until its cost lookup
        // has answered.
        MessageRecord *first = chargedReply(f, std::nullopt);
        auto view = f.makeView();
        ConversationCostBadgeModel badge;
        // The list is handed over just once. Everything the badge reports further down has to
        // reach it through changes of the record or of the account store.
        badge.setMessages(view->sortedMessageCache());
        QVERIFY(badge.hasCharges());
        QVERIFY(badge.isPending());
        QCOMPARE(badge.total(), qint64(0));

        // Created after setMessages, so it counts only the signal caused by the amount arriving.
        QSignalSpy costs(&badge, &ConversationCostBadgeModel::costChanged);
        first->setChargedQuota(250000);
        QCOMPARE(costs.count(), 1);
        QVERIFY(!badge.isPending());
        QCOMPARE(badge.total(), qint64(250000));
        // New request ids clear the amount until it is looked up again.
        first->addChargeRequestIDs({QStringLiteral("req-late")});
        // The earlier 250000 no longer counts as soon as another id is waiting: the sum falls back
        // to 0 and does not keep showing a partial charge.
        QVERIFY(badge.isPending());
        QCOMPARE(badge.total(), qint64(0));
        // Restores a known amount before the text spy exists, so the single signal expected below
        // can only come from the display change.
        first->setChargedQuota(250000);

        QSignalSpy texts(&badge, &ConversationCostBadgeModel::formattedTotalChanged);
        const QString coinText = badge.formattedTotal();
        // The false switches coins off, which isCoin confirms at the end. The amount itself stays
        // the same, so only the text may change.
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::make(false, 100, 500000));
        QCOMPARE(texts.count(), 1);
        QVERIFY(badge.formattedTotal().startsWith(u'$'));
        QVERIFY(badge.formattedTotal() != coinText);
        QVERIFY(!badge.display().isCoin);
    }

    // A label needs an amount above zero. A reply charged 0 shows none, although conversationCost
    // counts such a reply as charged; 1 is the smallest amount that shows.
    void messageLabel_data()
    {
        QTest::addColumn<bool>("charged");
        QTest::addColumn<std::optional<qint64>>("quota");
        QTest::addColumn<bool>("shows");
        QTest::newRow("not charged") << false << std::optional<qint64>() << false;
        QTest::newRow("amount unknown") << true << std::optional<qint64>() << false;
        QTest::newRow("charged 0") << true << std::optional<qint64>(0) << false;
        QTest::newRow("charged 1") << true << std::optional<qint64>(1) << true;
        QTest::newRow("charged") << true << std::optional<qint64>(49750) << true;
    }
    void messageLabel()
    {
        QFETCH(bool, charged);
        QFETCH(std::optional<qint64>, quota);
        QFETCH(bool, shows);
        DisplayGuard guard;
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::standard());
        ChatFixture f;
        // The reply without a charge comes straight from the fixture and has neither request ids
        // nor an amount.
        MessageRecord *reply = charged ? chargedReply(f, quota) : f.addMessage(MessageRole::assistant, QStringLiteral("A"));
        MessageCostModel label;
        label.setMessage(reply);
        QCOMPARE(label.showsLabel(), shows);
        // Also protects the dereference below: the rows that show a label are the ones with an
        // amount.
        if (shows)
            QCOMPARE(label.formattedAmount(), QuotaDisplay::standard().format(*quota));

        // The amount arriving later shows the label; a display change redraws it.
        reply->setChargedQuota(500000);
        // Holds for the "not charged" row too, whose reply still has no request ids. The label
        // goes by the amount alone, whereas ConversationCost leaves out amounts without ids.
        QVERIFY(label.showsLabel());
        // Starts after the amount has been written, so the count of 1 belongs to the display
        // change alone.
        QSignalSpy texts(&label, &MessageCostModel::formattedAmountChanged);
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::make(false, 100, 500000));
        QCOMPARE(texts.count(), 1);
        QCOMPARE(label.formattedAmount(), QuotaDisplay::make(false, 100, 500000).format(500000));
    }

    // --- Toolbar items ------------------------------------------------------------------------

    void toolbarItems_data()
    {
        // Raw value written to the "mac.chatMode" default; the code-panel toggle is expected for
        // "code" and for no other mode in the table.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("messages");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<bool>("selectionShown");
        // Separate from being shown, because the toggle can be visible but disabled: while a reply
        // streams, or when selection mode is on and no message is left.
        QTest::addColumn<bool>("selectionEnabled");
        QTest::addColumn<bool>("codePanelShown");
        QTest::newRow("new chat") << "chat" << false << false << false << false << false << false;
        QTest::newRow("new chat, code mode") << "code" << false << false << false << false << false << true;
        QTest::newRow("messages") << "chat" << true << false << false << true << true << false;
        QTest::newRow("messages, code mode") << "code" << true << false << false << true << true << true;
        QTest::newRow("selecting") << "chat" << true << true << false << true << true << false;
        QTest::newRow("reply streaming") << "chat" << true << false << true << true << false << false;
        QTest::newRow("reply streaming, code mode") << "code" << true << false << true << true << false << true;
        // The last message disappears while selection mode is on. The toggle stays visible as the
        // exit symbol but is disabled, and selection mode itself stays on.
        QTest::newRow("selecting, every message gone") << "chat" << false << true << false << true << false << false;
        QTest::newRow("roleplay mode") << "roleplay" << true << false << false << true << true << false;
    }
    void toolbarItems()
    {
        QFETCH(QString, mode);
        QFETCH(bool, messages);
        QFETCH(bool, selecting);
        QFETCH(bool, generating);
        QFETCH(bool, selectionShown);
        QFETCH(bool, selectionEnabled);
        QFETCH(bool, codePanelShown);
        ChatFixture f;
        // Written before the view is made, so the view starts in the mode of the row.
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        MessageRecord *only = nullptr;
        // A row that selects without messages still needs one to enter selection mode with; it is
        // deleted again further down.
        if (messages || selecting)
            only = f.addMessage(MessageRole::user, QStringLiteral("Hello"));
        f.context->save();
        // The scripted reply writes no text and runs until it is cancelled, so a generating row
        // stays in that state for all checks instead of racing against the end of the reply.
        f.turns->turns = {ScriptedTurn{QString(), false, std::nullopt, ScriptedTurn::End::waitForStop}};
        auto view = f.makeView();
        ChatToolbarModel toolbar;
        toolbar.setView(view.get());
        if (selecting)
            view->toggleSelectionMode();
        if (messages || selecting)
            QVERIFY(view->isSelectingMessages() == selecting);
        if (!messages && only) {
            // Has to come after entering selection mode, otherwise the row would be the same as an
            // ordinary new chat.
            view->deleteFromRow(only);
            QVERIFY(view->sortedMessageCache().isEmpty());
        }
        if (generating) {
            // send() takes its text from the draft, so the draft must be filled first.
            view->setDraft(QStringLiteral("Go"));
            view->send();
            QTRY_VERIFY(view->isGenerating());
        }
        QCOMPARE(toolbar.showsSelectionToggle(), selectionShown);
        QCOMPARE(toolbar.selectionToggleEnabled(), selectionEnabled);
        QCOMPARE(toolbar.selectionSymbol(), selecting ? QStringLiteral("xmark") : QStringLiteral("checkmark.circle"));
        QCOMPARE(toolbar.selectionLabelKey(), selecting ? QStringLiteral("chat.select.exit") : QStringLiteral("chat.select.messages"));
        QCOMPARE(toolbar.showsCodePanelToggle(), codePanelShown);

        // The options button works in every state, also while a reply streams.
        toolbar.openOptions();
        QVERIFY(view->showingOptions());

        // A disabled selection toggle does nothing.
        const bool before = view->isSelectingMessages();
        // Compared with the state just before, because an enabled toggle works both ways: the
        // "messages" row enters selection mode and the "selecting" row leaves it. Rows with a
        // hidden or disabled toggle must stay put even when the method is called directly.
        toolbar.toggleSelectionMode();
        QCOMPARE(view->isSelectingMessages(), selectionEnabled ? !before : before);
        if (generating) {
            // Stopping cancels the token the scripted turn waits on. Once the reply has ended, the
            // toggle must be enabled again without the view being set anew.
            view->stop();
            QTRY_VERIFY(!view->isGenerating());
            QVERIFY(toolbar.selectionToggleEnabled());
        }
    }

    // The selection toggle flips selection mode and forgets the ticks; its symbol and label follow.
    void selectionToggleEntersAndLeaves()
    {
        ChatFixture f;
        MessageRecord *message = f.addMessage(MessageRole::user, QStringLiteral("Hello"));
        f.context->save();
        auto view = f.makeView();
        ChatToolbarModel toolbar;
        toolbar.setView(view.get());
        QSignalSpy changes(&toolbar, &ChatToolbarModel::stateChanged);
        toolbar.toggleSelectionMode();
        QVERIFY(view->isSelectingMessages());
        QCOMPARE(toolbar.selectionSymbol(), QStringLiteral("xmark"));
        // At least one signal, not an exact number, since entering selection mode may touch more
        // than one property of the toolbar.
        QVERIFY(changes.count() >= 1);
        // Ticks a message so that leaving has something to forget; without it the count of 0 below
        // would prove nothing.
        view->toggleSelection(message);
        QCOMPARE(view->selectedCount(), 1);
        toolbar.toggleSelectionMode();
        QVERIFY(!view->isSelectingMessages());
        QCOMPARE(view->selectedCount(), 0);
        QCOMPARE(toolbar.selectionLabelKey(), QStringLiteral("chat.select.messages"));
    }

    // The code-panel toggle flips the user default; its label follows the default also when it
    // is changed elsewhere; leaving code mode hides the toggle and keeps the default.
    void codePanelToggleFollowsTheDefault()
    {
        ChatFixture f;
        // Only the mode is stored. The visibility default has no value yet, and the panel is
        // expected to show, so a missing value counts as visible.
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto view = f.makeView();
        ChatToolbarModel toolbar;
        toolbar.setView(view.get());
        QVERIFY(view->showsCodePanel());
        QCOMPARE(toolbar.codePanelLabelKey(), QStringLiteral("codePanel.hide"));

        QSignalSpy changes(&toolbar, &ChatToolbarModel::stateChanged);
        toolbar.toggleCodePanel();
        // The first toggle stores an explicit false where there was no value before.
        QCOMPARE(f.defaults.boolean(QStringLiteral("mac.codePanel.visible")), std::optional<bool>(false));
        QCOMPARE(toolbar.codePanelLabelKey(), QStringLiteral("codePanel.show"));
        QCOMPARE(changes.count(), 1);

        // Goes past the toolbar model and writes the default directly; the second signal shows
        // that the model watches the defaults and not just its own toggle.
        f.defaults.setBool(QStringLiteral("mac.codePanel.visible"), true);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(toolbar.codePanelLabelKey(), QStringLiteral("codePanel.hide"));

        // Hides the panel before leaving code mode, so that "codePanel.show" at the end can only
        // come from the stored false and not from the visible state a missing value gives.
        toolbar.toggleCodePanel();
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        QVERIFY(!toolbar.showsCodePanelToggle());
        QVERIFY(!view->showsCodePanel());
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        QVERIFY(toolbar.showsCodePanelToggle());
        QCOMPARE(toolbar.codePanelLabelKey(), QStringLiteral("codePanel.show"));
    }
};

HALVERN_TEST(ChatToolbarTest)

#include "ChatToolbarTest.moc"
